// The real program under Xvfb when its web processes die: each window loads its page
// again, and the hub's and the overlay's bridges answer commands as before. The
// program is driven through WebKitWebDriver pointed at it, which drops its session
// when a page crashes; the test opens a new one.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>

#include "features/ws_client/ws_test_server.hpp"
#include "platform/pulse/pulse_daemon.hpp"
#include "xvfb_support.hpp"

namespace {

using namespace kavo::test;

constexpr auto kPageTimeout = 60s;

const std::map<std::string, std::string> kPages = {
    {"main", "kavo://localhost/index.html?mode=hub"},
    {"popup", "kavo://localhost/index.html?mode=overlay"},
    {"kavo-browser-pane", "about:blank"},
};

// Waits until the window's page is at its address and runs scripts, then marks the
// document: a reloaded page has no mark.
bool mark_page(Driver& wd, const std::string& url) {
  return wait_until([&] { return wd.find_page(url) && wd.run("window.__kavo_mark = 1; return 1;") == Json(1); },
                    kPageTimeout);
}

// The app's pages answer a command through the bridge.
bool bridge_answers(Driver& wd) {
  return same_json(wd.run_async(invoke_script("plugin:app|version", Json::object())), {{"ok", "0.0.8"}});
}

TEST(WebProcessXvfb, PagesOfKilledWebProcessesAreLoadedAgain) {
  Xvfb x;
  ASSERT_TRUE(x.start()) << "Xvfb did not start";
  Environment env;
  TargetedApp target;
  ASSERT_EQ(target.start(x.display, env, {"--automation"}), "");
  Driver& wd = *target.wd;
  ASSERT_EQ(wd.attach(), "");

  for (const auto& [label, url] : kPages) {
    ASSERT_TRUE(mark_page(wd, url)) << label << " did not load";
    if (label != "kavo-browser-pane") {
      ASSERT_TRUE(wait_until([&] { return bridge_answers(wd); }, kPageTimeout)) << label << ": no bridge";
    }
  }

  // One web process serves the hub and the overlay, another the pane.
  const auto killed = web_processes(target.app.pid());
  ASSERT_FALSE(killed.empty()) << "no web process below the program";
  for (const pid_t pid : killed) ASSERT_EQ(::kill(pid, SIGKILL), 0);

  // The crash ends the driver's session; a new one sees the reloaded pages.
  for (const auto& [label, url] : kPages) {
    SCOPED_TRACE(label);
    EXPECT_TRUE(wait_until(
        [&] {
          wd.renew_if_dropped();
          return wd.find_page(url) &&
                 wd.run("return document.readyState === 'complete' && window.__kavo_mark === undefined;") == Json(true);
        },
        kPageTimeout))
        << "the page was not loaded again";
    if (label != "kavo-browser-pane") {
      EXPECT_TRUE(wait_until(
          [&] {
            wd.renew_if_dropped();
            return wd.find_page(url) && bridge_answers(wd);
          },
          kPageTimeout))
          << "the bridge does not answer";
    }
  }
  EXPECT_FALSE(target.app.wait_exit(0ms)) << "the program ended";
  wd.end();
}

// A page that keeps crashing its web process is reloaded three times at once within a
// minute, and after that still, at a slower pace: it never stays blank for good.
TEST(WebProcessXvfb, AFourthCrashWithinAMinuteIsStillReloadedAtASlowerPace) {
  Xvfb x;
  ASSERT_TRUE(x.start()) << "Xvfb did not start";
  Environment env;
  TargetedApp target;
  ASSERT_EQ(target.start(x.display, env, {"--automation"}), "");
  Driver& wd = *target.wd;
  ASSERT_EQ(wd.attach(), "");
  const std::string hub = kPages.at("main");
  for (int crash = 1; crash <= 4; ++crash) {
    SCOPED_TRACE("crash " + std::to_string(crash));
    ASSERT_TRUE(wait_until(
        [&] {
          wd.renew_if_dropped();
          return wd.find_page(hub) && bridge_answers(wd) && wd.run("window.__kavo_mark = 1; return 1;") == Json(1);
        },
        kPageTimeout))
        << "the hub did not load";
    for (const pid_t pid : web_processes(target.app.pid())) (void)::kill(pid, SIGKILL);
  }
  // The fourth reload waits for the slow pace, then comes.
  EXPECT_TRUE(wait_until(
      [&] {
        wd.renew_if_dropped();
        return wd.find_page(hub) && bridge_answers(wd) &&
               wd.run("return window.__kavo_mark === undefined;") == Json(true);
      },
      kPageTimeout))
      << "the hub stayed blank";
  EXPECT_FALSE(target.app.wait_exit(0ms)) << "the program ended";
  wd.end();
}

// The hub starts a capture as its controller does and then its page goes away: the
// program stops the microphone itself, and the reloaded hub finds the pipeline idle.
struct CaptureOfAGonePage : ::testing::Test {
  PulseDaemon daemon{{
      "load-module module-null-sink sink_name=speakers rate=48000 channels=2 sink_properties=device.description=Speakers",
      pipe_source("{dir}/mic0.fifo", "mic0", "Mic"),
      "set-default-source mic0",
      "set-default-sink speakers",
  }};
  kavo::ws_client::test::WsTestServer backend;
  Xvfb x;
  Environment env;
  TargetedApp target;

  void SetUp() override {
    ASSERT_TRUE(daemon.ready()) << "no PulseAudio daemon";
    daemon.feed_sine(daemon.dir() / "mic0.fifo", 440, 0.5);
    ASSERT_TRUE(x.start()) << "Xvfb did not start";
    ASSERT_EQ(target.start(x.display, env, {"--automation"}, {{"PULSE_SERVER", daemon.server()}}), "");
    ASSERT_EQ(target.wd->attach(), "");
    ASSERT_EQ(open_hub_page(*target.wd, kPageTimeout), "");
  }
  Json invoke(const std::string& cmd, const Json& args = Json::object()) {
    return target.wd->run_async(invoke_script(cmd, args));
  }
  std::size_t record_streams() const {
    const auto outputs = daemon.pactl({"list", "short", "source-outputs"});
    if (!outputs) return 0;
    return static_cast<std::size_t>(std::count(outputs->begin(), outputs->end(), '\n'));
  }
  std::size_t audio_frames() const {
    std::size_t n = 0;
    for (const auto& f : backend.frames()) n += f.kind == kavo::ws_client::test::ReceivedFrame::Kind::Binary;
    return n;
  }
  // The page's own start of a cloud capture.
  void start_capture() {
    ASSERT_TRUE(same_json(invoke("set_ws_url", {{"url", backend.url()}, {"sessionId", "s-1"}, {"expiresAtMs", 1}}),
                          {{"ok", nullptr}}));
    const auto streams = record_streams();
    ASSERT_TRUE(same_json(invoke("start_mic", {{"deviceId", "Mic::0"}}), {{"ok", nullptr}}));
    ASSERT_EQ(record_streams(), streams + 1);
    const auto frames = audio_frames();
    ASSERT_TRUE(wait_until([&] { return audio_frames() > frames + 20; }, 20s)) << "no audio reached the backend";
  }
};

TEST_F(CaptureOfAGonePage, AKilledHubWebProcessStopsTheMicrophoneAndTheReloadedHubStartsIdle) {
  // The hub's own pre-roll may run beside the capture.
  ASSERT_TRUE(wait_until([&] { return record_streams() <= 1; }, 20s));
  const auto idle_streams = record_streams();
  start_capture();
  for (const pid_t pid : web_processes(target.app.pid())) ASSERT_EQ(::kill(pid, SIGKILL), 0);
  EXPECT_TRUE(wait_until([&] { return record_streams() == idle_streams; }, 5s)) << "the microphone kept running";

  ASSERT_TRUE(wait_until(
      [&] {
        target.wd->renew_if_dropped();
        return open_hub_page(*target.wd, 1s).empty() && bridge_answers(*target.wd);
      },
      kPageTimeout))
      << "the hub was not loaded again";
  EXPECT_TRUE(same_json(invoke("start_mic", {{"deviceId", "Mic::0"}}), {{"ok", nullptr}})) << "the pipeline was not idle";
  EXPECT_TRUE(same_json(invoke("stop_mic"), {{"ok", nullptr}}));
  target.wd->end();
}

TEST_F(CaptureOfAGonePage, AReloadedHubStopsTheCaptureItsOldPageStarted) {
  ASSERT_TRUE(wait_until([&] { return record_streams() <= 1; }, 20s));
  const auto idle_streams = record_streams();
  start_capture();
  (void)target.wd->run("location.reload(); return 1;");
  EXPECT_TRUE(wait_until([&] { return record_streams() == idle_streams; }, 5s)) << "the microphone kept running";
  ASSERT_EQ(open_hub_page(*target.wd, kPageTimeout), "");
  ASSERT_TRUE(wait_until([&] { return bridge_answers(*target.wd); }, kPageTimeout));
  EXPECT_TRUE(same_json(invoke("start_mic", {{"deviceId", "Mic::0"}}), {{"ok", nullptr}})) << "the pipeline was not idle";
  EXPECT_TRUE(same_json(invoke("stop_mic"), {{"ok", nullptr}}));
  target.wd->end();
}

}  // namespace
