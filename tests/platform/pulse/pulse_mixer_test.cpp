// The mixer against a private PulseAudio daemon: what it sets is what the server holds
// (read back with pactl too), and a missing or stalled server is a prompt error.
#include "platform/pulse/pulse_mixer.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "platform/pulse/pulse_daemon.hpp"

namespace kavo::platform::pulse {
namespace {

using namespace std::chrono_literals;
using mixer::Flow;

// "Mute: yes" or "Mute: no" of the default device, as pactl reports it.
std::optional<std::string> pactl_mute(const test::PulseDaemon& daemon, Flow flow) {
  // The server resolves the @DEFAULT_...@ names at the time of the call, so this reads whichever
  // device is the default then.
  auto out = daemon.pactl({flow == Flow::Render ? "get-sink-mute" : "get-source-mute",
                           flow == Flow::Render ? "@DEFAULT_SINK@" : "@DEFAULT_SOURCE@"});
  // A failed pactl gives nullopt, which equals neither expected text, so it can't pass for an
  // unmuted device.
  if (!out) return std::nullopt;
  while (!out->empty() && (out->back() == '\n' || out->back() == ' ')) out->pop_back();
  return out;
}

struct PulseMixerTest : ::testing::Test {
  // Must come before the mixer, whose initializer reads the daemon's address.
  test::PulseDaemon daemon{test::two_mics_and_speakers()};
  PulseMixer mixer{{.server = daemon.server()}};

  void SetUp() override { ASSERT_TRUE(daemon.ready()); }
};

TEST_F(PulseMixerTest, MuteAndUnmuteOfTheDefaultSourceAndSinkReachTheServer) {
  // The repeated capture unmute shows that setting a state twice keeps it, where a toggle would
  // flip it. The steps also leave the two flows in different states.
  struct Step {
    Flow flow;
    bool mute;
  } steps[] = {{Flow::Capture, true}, {Flow::Render, true}, {Flow::Capture, false},
               {Flow::Capture, false}, {Flow::Render, false}, {Flow::Render, true}};
  // The expected states, starting unmuted. Both are checked after each step, so a call that also
  // changed the other flow would fail.
  bool sink = false, source = false;
  for (const auto& s : steps) {
    SCOPED_TRACE(std::string(s.flow == Flow::Render ? "sink " : "source ") + (s.mute ? "mute" : "unmute"));
    ASSERT_TRUE(mixer.set_mute(s.flow, s.mute));
    (s.flow == Flow::Render ? sink : source) = s.mute;
    EXPECT_EQ(mixer.is_muted(Flow::Render), sink);
    EXPECT_EQ(mixer.is_muted(Flow::Capture), source);
    EXPECT_EQ(pactl_mute(daemon, Flow::Render), sink ? "Mute: yes" : "Mute: no");
    EXPECT_EQ(pactl_mute(daemon, Flow::Capture), source ? "Mute: yes" : "Mute: no");
  }
  // Only the defaults: the other microphone was never touched.
  EXPECT_EQ(daemon.pactl({"get-source-mute", "mic1"}).value_or(""), "Mute: no\n");
}

TEST_F(PulseMixerTest, ToggleFlipsAndAnswersTheNewState) {
  EXPECT_EQ(mixer.toggle_mute(Flow::Capture), true);
  EXPECT_EQ(pactl_mute(daemon, Flow::Capture), "Mute: yes");
  EXPECT_EQ(mixer.toggle_mute(Flow::Capture), false);
  // Capture was toggled twice and is unmuted again; muting the sink must not change that.
  EXPECT_EQ(mixer.toggle_mute(Flow::Render), true);
  EXPECT_EQ(mixer.is_muted(Flow::Render), true);
  EXPECT_EQ(mixer.is_muted(Flow::Capture), false);
}

TEST_F(PulseMixerTest, ADefaultSetByAnotherClientIsFollowed) {
  // The mixer already exists when the default moves, so it has to find the default at the time of
  // the call, not when it was built.
  ASSERT_TRUE(daemon.pactl({"set-default-source", "mic1"}));
  ASSERT_TRUE(mixer.set_mute(Flow::Capture, true));
  EXPECT_EQ(daemon.pactl({"get-source-mute", "mic1"}).value_or(""), "Mute: yes\n");
  EXPECT_EQ(daemon.pactl({"get-source-mute", "mic0"}).value_or(""), "Mute: no\n");
}

TEST_F(PulseMixerTest, AStalledServerIsAnErrorWithinTheTimeout) {
  PulseMixer quick{{.server = daemon.server(), .timeout = 300ms}};
  daemon.pause();
  const auto start = std::chrono::steady_clock::now();
  auto got = quick.set_mute(Flow::Capture, true);
  // Taken before the resume, so it covers only the wait on the stopped server. The 5 s limit
  // leaves a slow machine ample room over the 300 ms timeout.
  const auto took = std::chrono::steady_clock::now() - start;
  daemon.resume();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "sound server: timed out waiting for the sound server");
  EXPECT_LT(took, 5s);
}

TEST(PulseMixer, NoServerIsAClearErrorAndNoneIsSpawned) {
  test::TempDir dir;
  const std::string server = "unix:" + (dir.path() / "native").string();
  PulseMixer mixer{{.server = server}};
  for (Flow flow : {Flow::Capture, Flow::Render}) {
    auto set = mixer.set_mute(flow, true);
    ASSERT_FALSE(set);
    EXPECT_TRUE(set.error().starts_with("sound server: ")) << set.error();
    EXPECT_FALSE(mixer.is_muted(flow));
    EXPECT_FALSE(mixer.toggle_mute(flow));
  }
  // A server started by one of the calls would have made its socket here.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "native"));
}

}  // namespace
}  // namespace kavo::platform::pulse
