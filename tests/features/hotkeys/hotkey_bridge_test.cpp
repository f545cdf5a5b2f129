#include "features/hotkeys/hotkey_bridge.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "platform/fake/fake_app.hpp"
#include "platform/fake/fake_clock.hpp"
#include "runtime/spawn.hpp"
#include "support/eventually.hpp"
#include "support/stderr_capture.hpp"
#include "util/json.hpp"

namespace kavo::hotkeys {
namespace {

using namespace std::chrono_literals;
using util::Json;

constexpr std::uint64_t kStartMs = 1'700'000'000'000;

Json press(const std::string& id, std::uint64_t ts) { return Json::parse(R"({"press_id":")" + id + R"(","ts":)" + std::to_string(ts) + "}"); }

// The bridge task on a runtime of its own, fed by the test as the hook would feed it.
class Bridge : public ::testing::Test {
protected:
  platform::fake::FakeApp app;
  platform::fake::FakeClock clock{kStartMs};
  runtime::Runtime rt;  // destroyed before the app and the clock
  HotkeyChannel events = HotkeyChannel::unbounded(rt.executor());
  std::shared_ptr<HotkeyState> state = std::make_shared<HotkeyState>(
      events, *parse_combo("Ctrl+Space"), *parse_combo("Ctrl+Tab"), *parse_combo("Alt+KeyB"));
  runtime::JoinHandle<void> task;

  ~Bridge() override { events.close(); }

  void start(BridgeTimings timings = {5ms, 30000ms}, HeldCallback on_held = {}) {
    task = runtime::spawn(rt.executor(), run_hotkey_bridge(app, events, state, timings, clock, std::move(on_held)));
  }
  // Ends the bridge task when it goes out of scope: declared after the locals a
  // listener captures, so no emit can reach them once they are gone.
  struct StopAtEnd {
    Bridge& f;
    ~StopAtEnd() {
      f.events.close();
      f.task.abort();
      EXPECT_TRUE(test::eventually([&] { return f.task.is_finished(); }));
    }
  };
  // What the hook does on a matched down of the ask binding.
  void ask_down() {
    {
      std::lock_guard lock(state->mutex);
      state->ask_held = true;
    }
    ASSERT_TRUE(events.try_send({HotkeyEvent::Kind::AskDown, {}}));
  }
  void ask_up() { clear_ask_held(*state); }
  std::vector<Json> payloads(std::string_view event) {
    std::vector<Json> out;
    for (auto& e : app.events_named(event)) {
      EXPECT_FALSE(e.target);  // every window
      out.push_back(e.payload);
    }
    return out;
  }
  bool seen(std::string_view event, std::size_t n = 1) {
    return test::eventually([&] { return app.events_named(event).size() >= n; });
  }
};

TEST_F(Bridge, FirstPressIsPressZeroAndItsReleaseCarriesTheSameId) {
  test::StderrCapture err;
  start();
  ask_down();
  ASSERT_TRUE(seen("kavo://hotkey-pressed"));
  clock.set(kStartMs + 700);
  ask_up();
  ASSERT_TRUE(seen("kavo://hotkey-released"));
  ask_down();
  ASSERT_TRUE(seen("kavo://hotkey-pressed", 2));
  ask_up();
  ASSERT_TRUE(seen("kavo://hotkey-released", 2));
  EXPECT_EQ(payloads("kavo://hotkey-pressed"), (std::vector<Json>{press("press-0", kStartMs), press("press-1", kStartMs + 700)}));
  EXPECT_EQ(payloads("kavo://hotkey-released"),
            (std::vector<Json>{press("press-0", kStartMs + 700), press("press-1", kStartMs + 700)}));
  EXPECT_EQ(err.lines(), (std::vector<std::string>{"[hotkey] keydown press_id=press-0", "[hotkey] keyup press_id=press-0",
                                                   "[hotkey] keydown press_id=press-1", "[hotkey] keyup press_id=press-1"}));
}

// The held callback hears each begin and end right after the pages, the watchdog's end too.
TEST_F(Bridge, TheHeldCallbackHearsEachPressBeginAndEndRightAfterItsEvent) {
  std::mutex mutex;
  std::vector<std::string> heard;
  start({5ms, 30000ms}, [&](bool held) {
    std::lock_guard lock(mutex);
    const auto pressed = app.events_named("kavo://hotkey-pressed").size();
    const auto released = app.events_named("kavo://hotkey-released").size();
    heard.push_back((held ? "down after " : "up after ") + std::to_string(pressed) + "/" + std::to_string(released));
  });
  StopAtEnd stop{*this};
  ask_down();
  ASSERT_TRUE(seen("kavo://hotkey-pressed"));
  ask_up();
  ASSERT_TRUE(seen("kavo://hotkey-released"));
  ask_down();
  ASSERT_TRUE(seen("kavo://hotkey-pressed", 2));
  clock.set(kStartMs + 30000);  // held past the watchdog
  ASSERT_TRUE(seen("kavo://hotkey-released", 2));
  std::lock_guard lock(mutex);
  EXPECT_EQ(heard, (std::vector<std::string>{"down after 1/0", "up after 1/1", "down after 2/1", "up after 2/2"}));
}

TEST_F(Bridge, AShortPressStillGetsBothEventsTheReleaseOneTickAfterThePress) {
  const auto tick = 80ms;
  std::atomic<std::int64_t> released_after{-1};
  const auto sent = std::chrono::steady_clock::now();
  app.listen("kavo://hotkey-released", [&](const Json&) {
    released_after = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent).count();
  });
  StopAtEnd stop{*this};
  start({tick, 30000ms});
  ask_down();
  ask_up();  // released before the bridge even saw the press
  // The event is recorded before the listeners run: wait for the listener itself.
  ASSERT_TRUE(test::eventually([&] { return released_after.load() >= 0; }));
  EXPECT_EQ(app.events_named("kavo://hotkey-pressed").size(), 1u);
  // The first check is one tick after the press, never at once (timers never fire early).
  EXPECT_GE(released_after.load(), tick.count());
}

TEST_F(Bridge, TheWatchdogEndsAPressOfThirtySecondsAndARepeatingKeyStartsTheNext) {
  test::StderrCapture err;
  start();
  ask_down();
  ASSERT_TRUE(seen("kavo://hotkey-pressed"));
  clock.set(kStartMs + 29999);  // still held (repeats send nothing)
  clock.set(kStartMs + 30000);
  ASSERT_TRUE(seen("kavo://hotkey-released"));
  EXPECT_FALSE(ask_held(*state));  // so the next repeated down is a new press
  ask_down();
  ASSERT_TRUE(seen("kavo://hotkey-pressed", 2));
  EXPECT_EQ(payloads("kavo://hotkey-released"), std::vector<Json>{press("press-0", kStartMs + 30000)});
  EXPECT_EQ(payloads("kavo://hotkey-pressed").back(), press("press-1", kStartMs + 30000));
  const auto lines = err.lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "[hotkey] watchdog force-release press_id=press-0 (missed keyup)");
}

TEST_F(Bridge, AskDownDuringAPressIsIgnoredAndStopCycleCaptureLeaveThePressAlone) {
  start();
  ask_down();
  ASSERT_TRUE(seen("kavo://hotkey-pressed"));
  ask_down();
  clock.set(kStartMs + 5);
  ASSERT_TRUE(events.try_send({HotkeyEvent::Kind::Stop, {}}));
  ASSERT_TRUE(events.try_send({HotkeyEvent::Kind::Cycle, {}}));
  ASSERT_TRUE(events.try_send({HotkeyEvent::Kind::Capture, "Escape"}));
  ASSERT_TRUE(seen("kavo://hotkey-capture"));
  EXPECT_TRUE(app.events_named("kavo://hotkey-released").empty());
  EXPECT_EQ(app.events_named("kavo://hotkey-pressed").size(), 1u);
  ask_up();
  ASSERT_TRUE(seen("kavo://hotkey-released"));
  ask_down();
  ASSERT_TRUE(seen("kavo://hotkey-pressed", 2));
  EXPECT_EQ(payloads("kavo://hotkey-pressed")[1]["press_id"], "press-1");  // the ignored one took no number
  EXPECT_EQ(util::write_compact(payloads("kavo://hotkey-stop")[0]), R"({"ts":1700000000005})");
  EXPECT_EQ(util::write_compact(payloads("kavo://hotkey-cycle")[0]), R"({"ts":1700000000005})");
  EXPECT_EQ(util::write_compact(payloads("kavo://hotkey-capture")[0]), R"({"combo":"Escape"})");
}

// A new down that comes while a key-up is being ended keeps its held flag: the bridge
// clears the flag only on the watchdog path.
TEST_F(Bridge, ANewPressDuringTheEndOfTheLastOneIsNotLost) {
  std::atomic<bool> renewed{false};
  std::atomic<int> held_at_second_press{-1};
  app.listen("kavo://hotkey-released", [&](const Json&) {
    if (renewed.exchange(true)) return;
    ask_down();  // the user presses again right now
  });
  app.listen("kavo://hotkey-pressed", [&](const Json& p) {
    if (p["press_id"] == "press-1") held_at_second_press = ask_held(*state) ? 1 : 0;
  });
  StopAtEnd stop{*this};
  start();
  ask_down();
  ASSERT_TRUE(seen("kavo://hotkey-pressed"));
  ask_up();
  ASSERT_TRUE(test::eventually([&] { return held_at_second_press.load() >= 0; }));  // the listener has run
  EXPECT_EQ(held_at_second_press.load(), 1);
  EXPECT_EQ(app.events_named("kavo://hotkey-released").size(), 1u);
}

TEST_F(Bridge, FailedEmitsChangeNothingAndAClosedChannelEndsTheTask) {
  app.set_emit_failure(std::string("no page"));
  start();
  ask_down();
  // The watchdog ends press-0 although none of its events got out (the clock moves on
  // until it has).
  ASSERT_TRUE(test::eventually([&] {
    clock.set(clock.unix_ms() + 30000);
    return !ask_held(*state);
  }));
  app.set_emit_failure(std::nullopt);
  ask_down();
  ASSERT_TRUE(seen("kavo://hotkey-pressed"));
  EXPECT_EQ(payloads("kavo://hotkey-pressed")[0]["press_id"], "press-1");
  events.close();
  EXPECT_TRUE(test::eventually([&] { return task.is_finished(); }));
}

}  // namespace
}  // namespace kavo::hotkeys
