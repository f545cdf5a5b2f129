// Tool requests over the whole native road: the real setup hook registers the action
// provider over the real mixer and key injector, and the real command table carries
// dispatch_tool to a private PulseAudio daemon and an X server of its own (Xvfb).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/setup_hook.hpp"
#include "platform/fake/fake_app.hpp"
#include "platform/pulse/pulse_daemon.hpp"
#include "platform/pulse/pulse_mixer.hpp"
#include "platform/x11/x11_key_injector.hpp"
#include "support/command_call.hpp"
#include "support/stderr_capture.hpp"
#include "support/temp_dir.hpp"
#include "support/xvfb.hpp"
#include "util/json.hpp"

// Last: Xlib's macros would break the headers above.
#include <X11/XF86keysym.h>

#include "platform/x11/raw_keys.hpp"

namespace kavo {
namespace {

using platform::fake::FakeApp;
using util::Json;

struct ToolActionsNative : ::testing::Test {
  test::PulseDaemon daemon{test::two_mics_and_speakers()};
  test::Xvfb xvfb;
  bool xvfb_started = xvfb.start();
  test::TempDir dir;
  FakeApp app{{"main", "popup", "kavo-browser-pane"}, dir.path()};
  test::FakeServices fakes;
  std::unique_ptr<test::CommandDriver> driver;
  std::optional<test::RawKeys> keys_seen;

  void SetUp() override {
    ASSERT_TRUE(daemon.ready());
    ASSERT_TRUE(xvfb_started);
    keys_seen.emplace(xvfb.display);
    ASSERT_TRUE(keys_seen->ready());
    driver = std::make_unique<test::CommandDriver>(app, fakes);
    app::SetupDeps deps = app::default_setup_deps(driver->runtime().executor(), driver->runtime().blocking_executor());
    deps.start_overlay_poller = nullptr;
    deps.mixer = std::make_shared<platform::pulse::PulseMixer>(platform::pulse::PulseOptions{.server = daemon.server()});
    deps.keys = std::make_shared<platform::x11::X11KeyInjector>(xvfb.display);
    test::StderrCapture quiet;  // the hotkeys have no input hook here
    ASSERT_TRUE(app::run_setup(app, deps));
  }

  Json dispatch(const std::string& action) {
    auto answer = driver->call("dispatch_tool", Json{{"action", action}, {"params", Json::object()}, {"requestId", "r"}});
    EXPECT_TRUE(answer.result) << test::fail_text(answer.result);
    return answer.result ? *answer.result : Json();
  }
  std::string source_mute() { return daemon.pactl({"get-source-mute", "@DEFAULT_SOURCE@"}).value_or("<pactl failed>"); }
};

TEST_F(ToolActionsNative, MicrophoneMuteReachesTheSoundServerAndMediaKeysTheXServer) {
  EXPECT_EQ(dispatch("audio.mute_mic"), Json(true));
  EXPECT_EQ(source_mute(), "Mute: yes\n");
  EXPECT_EQ(dispatch("audio.unmute_mic"), Json(true));
  EXPECT_EQ(source_mute(), "Mute: no\n");
  EXPECT_EQ(daemon.pactl({"get-sink-mute", "@DEFAULT_SINK@"}).value_or(""), "Mute: no\n");

  struct Key {
    const char* action;
    KeySym sym;
  } keys[] = {{"music.play", XF86XK_AudioPlay},
              {"music.pause", XF86XK_AudioPlay},
              {"music.next", XF86XK_AudioNext},
              {"music.prev", XF86XK_AudioPrev}};
  for (const auto& k : keys) {
    SCOPED_TRACE(k.action);
    EXPECT_EQ(dispatch(k.action), Json(true));
    const auto kc = keys_seen->tap();
    ASSERT_TRUE(kc);
    EXPECT_EQ(keys_seen->first_keysym(*kc), k.sym);
  }
}

TEST_F(ToolActionsNative, AGoneSoundServerAnswersFalseAndSaysWhy) {
  daemon.kill();
  test::StderrCapture err;
  EXPECT_EQ(dispatch("audio.mute_mic"), Json(false));
  const auto lines = err.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines.back().starts_with("[tool_dispatch] err action=audio.mute_mic error=action 'audio.mute_mic' "
                                       "failed: action execution failed: sound server: "))
      << lines.back();
}

}  // namespace
}  // namespace kavo
