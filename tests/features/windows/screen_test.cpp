/*
 * Tests the way from a list of monitors to a screenshot answer, first piece by piece and then as
 * whole commands. Slots read from the display become MonitorEntry values, choose_monitor picks one
 * of them from the request and the facts about hub, foreground and game, the rectangle is
 * captured, and the pixels leave as base64 in a Json answer. The pieces are checked with tables,
 * the commands either as bare tasks on their own runtime or through a CommandDriver over a
 * FakeDisplay. Log lines on stderr are part of what is checked.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <stdexcept>

#include "features/windows/screen_capture.hpp"
#include "features/windows/screenshot.hpp"
#include "support/command_call.hpp"
#include "runtime/spawn.hpp"
#include "support/stderr_capture.hpp"
#include "util/base64.hpp"

namespace kavo::windows {
namespace {

using platform::display::DisplayMonitor;
using platform::display::MonitorSlot;
using platform::display::Rect;
using platform::display::TopLevelWindow;
using platform::fake::FakeApp;
using util::Json;

// Builds a readable monitor with the primary flag off. The output name made from the handle
// differs from the "Monitor n" labels expected below, so a label taken from it would be noticed.
MonitorSlot slot(std::uint64_t handle, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
  return DisplayMonitor{handle, "OUT-" + std::to_string(handle), {x, y, w, h}, false};
}
// A slot holding an error, that is, a monitor which is present but whose details could not be
// read.
MonitorSlot broken() { return std::unexpected(std::string("no details")); }

// The index is the place in the slot list and the handle is the display's own number; they are
// separate values, and tests use different numbers for them so that a mix-up shows.
MonitorEntry entry(std::string name, std::uint64_t index, std::uint64_t handle, std::int32_t x, std::int32_t y,
                   std::uint32_t w, std::uint32_t h, bool primary) {
  return {std::move(name), index, handle, x, y, w, h, primary};
}

// Prints the whole answer when a call succeeds unexpectedly, which makes a failed comparison
// readable.
std::string error_of(const test::Answer& a) { return a.result ? "<ok: " + a.result->dump() + ">" : a.result.error(); }

// Looks for one complete line, so other log lines may come before, between or after the expected
// ones.
bool has_line(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Index and label come from the slot's place, counting unreadable ones: with the second of three
// broken, the third is still index 2 and "Monitor 3". Renumbering would make a saved index point
// at another screen. Positions may be negative, sizes may not.
TEST(MonitorEntries, Table) {
  struct Case {
    const char* name;
    std::vector<MonitorSlot> slots;
    std::vector<MonitorEntry> want;
  } cases[] = {
      {"none", {}, {}},
      {"one at the origin", {slot(7, 0, 0, 1920, 1080)}, {entry("Monitor 1", 0, 7, 0, 0, 1920, 1080, true)}},
      {"left of and above the origin",
       {slot(1, 0, 0, 1920, 1080), slot(2, -2560, -360, 2560, 1440)},
       {entry("Monitor 1", 0, 1, 0, 0, 1920, 1080, true), entry("Monitor 2", 1, 2, -2560, -360, 2560, 1440, false)}},
      {"an unreadable monitor still counts",
       {slot(1, 0, 0, 800, 600), broken(), slot(3, 800, 0, 800, 600)},
       {entry("Monitor 1", 0, 1, 0, 0, 800, 600, true), entry("Monitor 3", 2, 3, 800, 0, 800, 600, false)}},
      {"a negative size is 0", {slot(4, 10, 0, -5, 600)}, {entry("Monitor 1", 0, 4, 10, 0, 0, 600, false)}},
      // The server's primary flag does not decide: the corner at (0, 0) does.
      {"flag ignored",
       {DisplayMonitor{5, "A", {1920, 0, 1920, 1080}, true}, slot(6, 0, 0, 1920, 1080)},
       {entry("Monitor 1", 0, 5, 1920, 0, 1920, 1080, false), entry("Monitor 2", 1, 6, 0, 0, 1920, 1080, true)}},
  };
  for (const auto& c : cases) EXPECT_EQ(monitor_entries(c.slots), c.want) << c.name;
}

// The largest overlap wins. A window from x = 1800 to 2600 has 120 columns on the first monitor
// and 680 on the second; one from 1520 to 2320 has 400 on each, and the first listed is taken. An
// empty rectangle has no overlap but still belongs to the monitor its corner lies in. The fallback
// matters only when nothing matches.
TEST(MonitorFromRect, Table) {
  const std::vector<MonitorEntry> two{entry("Monitor 1", 0, 11, 0, 0, 1920, 1080, true),
                                      entry("Monitor 2", 1, 22, 1920, 0, 1920, 1080, false)};
  using D = MonitorDefault;
  struct Case {
    const char* name;
    Rect rect;
    D fallback;
    std::optional<std::uint64_t> want;
  } cases[] = {
      {"inside the first", {100, 100, 800, 600}, D::Null, 11},
      {"mostly on the second", {1800, 100, 800, 600}, D::Null, 22},
      {"equal halves: the first", {1520, 100, 800, 600}, D::Null, 11},
      {"off every monitor", {5000, 5000, 100, 100}, D::Null, std::nullopt},
      {"off every monitor, nearest", {5000, 100, 100, 100}, D::Nearest, 22},
      {"left of all, nearest", {-900, 100, 100, 100}, D::Nearest, 11},
      {"empty rect on the second", {2000, 10, 0, 0}, D::Null, 22},
      {"negative size off screen", {-50, -50, -10, -10}, D::Null, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(monitor_from_rect(two, c.rect, c.fallback), c.want) << c.name;
  // Nearest has nothing to choose from in an empty list, so even this fallback can give no
  // monitor.
  EXPECT_EQ(monitor_from_rect({}, {0, 0, 10, 10}, D::Nearest), std::nullopt);
}

// Letter case is ignored, and of two candidates the earlier one wins: "The-HUB" before "Main" in
// one row, "MAIN" before "hub" in the next.
TEST(HubWindowLabel, Table) {
  struct Case {
    std::vector<std::string> labels;
    std::optional<std::string> want;
  } cases[] = {
      {{"popup", "main", "x-hub"}, "main"},
      {{"popup", "The-HUB", "Main"}, "The-HUB"},
      {{"popup", "MAIN", "hub"}, "MAIN"},
      {{"popup", "kavo-browser-pane"}, std::nullopt},
  };
  for (const auto& c : cases) {
    FakeApp app(c.labels);
    // The second label names the row in a failure message, so each row needs at least two labels.
    EXPECT_EQ(hub_window_label(app), c.want) << c.labels[1];
  }
  // The fake's windows have no native handle: no hub monitor.
  FakeApp app;
  platform::fake::FakeDisplay display;
  display.set_monitors({slot(1, 0, 0, 100, 100)});
  EXPECT_EQ(find_hub_monitor(app, display, enumerate_monitors(display)), std::nullopt);
}

// A width or height of zero or less is refused, and the message repeats the numbers as they were
// given, sign included.
TEST(CaptureMonitorRect, RefusesEmptyRectsWithoutCapturing) {
  platform::fake::FakeDisplay display;
  struct Case {
    std::int32_t x, y, w, h;
    std::string want;
  } cases[] = {
      {0, 0, 0, 100, "capture failed: invalid monitor rect 0x100 at (0,0)"},
      {-1920, 5, 1920, -1, "capture failed: invalid monitor rect 1920x-1 at (-1920,5)"},
  };
  for (const auto& c : cases) {
    auto r = capture_monitor_rect(display, c.x, c.y, c.w, c.h);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), c.want);
  }
  // Nothing was recorded, so the check comes before the display is asked. The next call has a
  // valid rectangle and does reach the display, whose error is passed on behind the "capture
  // failed: " prefix.
  EXPECT_TRUE(display.captures().empty());
  display.fail_capture("GetImage(root rect) failed");
  auto r = capture_monitor_rect(display, 0, 0, 4, 4);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "capture failed: GetImage(root rect) failed");
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ((CaptureError{CaptureError::Kind::NotImplemented, ""}.text()),
            "capture not implemented in this version (vision_enabled=false)");
}

TEST(CaptureMonitorRect, TwoByOneIsRgbaWithOpaqueAlpha) {
  platform::fake::FakeDisplay display;
  // The fourth byte of each pixel is 0 and 7 here. Both must come out as 255, with the colour
  // bytes unchanged, or the picture would be wholly or nearly transparent.
  display.set_frame(2, 1, {200, 10, 20, 0, 201, 30, 40, 7});
  auto r = capture_monitor_rect(display, 0, 0, 2, 1);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->rgba, (std::vector<std::uint8_t>{200, 10, 20, 255, 201, 30, 40, 255}));
}

// A target is either an object or an array of exactly four values in the order kind,
// monitor_index, game_pid, game_name. Null means absent, and the unknown key "label" is ignored.
// The row with a text game_pid and no kind shows that a wrong type is reported before a missing
// field. Arrays that are too short and too long have different messages.
TEST(ReadCaptureTarget, Table) {
  struct Case {
    Json in;
    std::expected<CaptureTarget, std::string> want;
  } cases[] = {
      {{{"kind", "auto"}}, CaptureTarget{"auto", {}, {}, {}}},
      {{{"kind", "monitor"}, {"monitor_index", 1}, {"label", "Monitor 2"}}, CaptureTarget{"monitor", 1, {}, {}}},
      {{{"kind", "auto"}, {"game_pid", 4242}, {"game_name", "Elden Ring"}, {"monitor_index", nullptr}},
       CaptureTarget{"auto", {}, 4242u, "Elden Ring"}},
      {Json::array({"monitor", 2, nullptr, nullptr}), CaptureTarget{"monitor", 2, {}, {}}},
      {Json::array({"auto", nullptr, 7, "g"}), CaptureTarget{"auto", {}, 7u, "g"}},
      {Json::object(), std::unexpected(std::string("missing field `kind`"))},
      {{{"game_pid", "x"}}, std::unexpected(std::string("invalid type: string \"x\", expected u32"))},
      {{{"kind", 3}}, std::unexpected(std::string("invalid type: integer `3`, expected a string"))},
      {{{"kind", "auto"}, {"game_pid", -1}}, std::unexpected(std::string("invalid value: integer `-1`, expected u32"))},
      {Json::array({"auto", nullptr, nullptr}),
       std::unexpected(std::string("invalid length 3, expected struct CaptureTarget with 4 elements"))},
      {Json::array({"auto", nullptr, nullptr, nullptr, 1}),
       std::unexpected(std::string("invalid length 5, expected fewer elements in array"))},
      {Json("auto"), std::unexpected(std::string("invalid type: string \"auto\", expected struct CaptureTarget"))},
  };
  for (const auto& c : cases) EXPECT_EQ(read_capture_target(c.in), c.want) << c.in.dump();
}

TEST(FindMainWindowOfProcess, Table) {
  // Makes a window that passes every filter, so that a row has to spoil just the one property it
  // is about.
  auto win = [](std::uint64_t id, std::uint32_t pid, Rect r) {
    TopLevelWindow w;
    w.id = id;
    w.pid = pid;
    w.visible = true;
    w.has_caption = true;
    w.rect = r;
    return w;
  };
  // Takes the window by value and returns the changed copy, which lets each row state its one
  // difference inline.
  auto with = [](TopLevelWindow w, auto change) {
    change(w);
    return w;
  };
  const Rect big{0, 0, 1920, 1080}, small{0, 0, 640, 480};
  // The rows ask for process 9. The 4000 × 4000 window belongs to process 8 and must lose despite
  // its size, and a large tool window loses to a small ordinary one. In "area 0", -20 times -20
  // would be a positive 400, so negative sides must not simply be multiplied.
  struct Case {
    const char* name;
    std::vector<TopLevelWindow> windows;
    std::optional<std::uint64_t> want;
  } cases[] = {
      {"largest of the process", {win(1, 9, small), win(2, 9, big), win(3, 8, {0, 0, 4000, 4000})}, 2},
      {"first on a tie", {win(1, 9, big), win(2, 9, big)}, 1},
      {"minimised", {with(win(1, 9, big), [](auto& w) { w.minimized = true; })}, std::nullopt},
      {"hidden", {with(win(1, 9, big), [](auto& w) { w.visible = false; })}, std::nullopt},
      {"tool window", {with(win(1, 9, big), [](auto& w) { w.tool_window = true; }), win(2, 9, small)}, 2},
      {"no caption", {with(win(1, 9, big), [](auto& w) { w.has_caption = false; })}, std::nullopt},
      {"no rect", {with(win(1, 9, big), [](auto& w) { w.rect.reset(); })}, std::nullopt},
      {"no pid", {with(win(1, 9, big), [](auto& w) { w.pid.reset(); })}, std::nullopt},
      {"area 0", {win(1, 9, {5, 5, 0, 300}), win(2, 9, {5, 5, -20, -20})}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(find_main_window_of_process(c.windows, 9), c.want) << c.name;
}

// For "auto" the choice goes down a ladder: the game window's monitor if a pid was given, then the
// foreground monitor if it is not the hub's, then a monitor other than the hub's, and with a
// single monitor that one. Kinds that are not recognised, such as "Monitor" with a capital, take
// the same path as "auto" without a game.
TEST(ChooseMonitor, Table) {
  const std::vector<MonitorEntry> one{entry("Monitor 1", 0, 11, 0, 0, 1920, 1080, true)};
  const std::vector<MonitorEntry> two{entry("Monitor 1", 0, 11, 0, 0, 1920, 1080, true),
                                      entry("Monitor 2", 1, 22, 1920, 0, 2560, 1440, false)};
  // The second listed monitor is primary; an unreadable one sat between.
  const std::vector<MonitorEntry> gap{entry("Monitor 1", 0, 11, -1920, 0, 1920, 1080, false),
                                      entry("Monitor 3", 2, 33, 0, 0, 1920, 1080, true)};
  const auto kNoGame = "Captured your active monitor — no game detected.";
  const auto kNoWindow = "Captured your active monitor — game window not found.";
  const auto kSingle = "Captured your primary monitor (single-display).";
  const auto kSecondary = "Captured your secondary monitor — no game detected.";
  struct Case {
    const char* name;
    CaptureTarget target;
    std::vector<MonitorEntry> entries;
    // The three facts are, in order, the handles of the hub's, the foreground window's and the
    // game window's monitor; an empty one is unknown.
    ScreenFacts facts;
    // This is the place in entries, not the monitor's index. In the gap list, index 2 is found at
    // position 1.
    std::size_t position;
    std::string source;
    std::optional<std::string> warning;
  } cases[] = {
      {"foreground", {"foreground"}, two, {11, 22, {}}, 1, "foreground-monitor", "Captured your active monitor."},
      {"foreground on the hub's monitor", {"foreground"}, two, {22, 22, {}}, 1, "foreground-monitor",
       "Captured your active monitor."},
      {"foreground unknown", {"foreground"}, gap, {}, 1, "primary", kSingle},
      {"primary", {"primary"}, gap, {11, 11, {}}, 1, "primary", std::nullopt},
      {"primary, none at the origin", {"primary"}, {entry("Monitor 1", 0, 5, 10, 0, 5, 5, false)}, {}, 0, "primary",
       std::nullopt},
      {"monitor without index", {"monitor"}, two, {}, 0, "picked", std::nullopt},
      {"monitor 1", {"monitor", 1}, two, {}, 1, "picked", std::nullopt},
      {"monitor past the end", {"monitor", 5}, two, {}, 0, "picked", std::nullopt},
      {"monitor by its index", {"monitor", 2}, gap, {}, 1, "picked", std::nullopt},
      {"game window's monitor", {"auto", {}, 42}, two, {22, 11, 22}, 1, "game-monitor", std::nullopt},
      {"game not found, foreground off the hub", {"auto", {}, 42}, two, {11, 22, {}}, 1, "foreground-monitor",
       kNoWindow},
      {"no game, foreground off the hub", {"auto"}, two, {11, 22, {}}, 1, "foreground-monitor", kNoGame},
      {"no game, no hub", {"auto"}, one, {{}, 11, {}}, 0, "foreground-monitor", kNoGame},
      {"one monitor, hub and foreground on it", {"auto"}, one, {11, 11, {}}, 0, "non-kavo-monitor", kSingle},
      {"two monitors, hub and foreground on the first", {"auto"}, two, {11, 11, {}}, 1, "non-kavo-monitor",
       kSecondary},
      {"game given, hub on the second, no foreground", {"auto", {}, 42}, two, {22, {}, {}}, 0, "non-kavo-monitor",
       kSecondary},
      {"game pid without a game monitor ignores a stray one", {"auto"}, two, {11, 11, 22}, 1, "non-kavo-monitor",
       kSecondary},
      {"letter case is not a kind", {"Monitor", 1}, two, {11, 11, {}}, 1, "non-kavo-monitor", kSecondary},
      {"any other text", {"game"}, one, {}, 0, "non-kavo-monitor", kSingle},
  };
  for (const auto& c : cases) {
    const auto got = choose_monitor(c.target, c.entries, c.facts);
    EXPECT_EQ(got.position, c.position) << c.name;
    EXPECT_EQ(got.source, c.source) << c.name;
    EXPECT_EQ(got.warning, c.warning) << c.name;
  }
  // Falling back to the first monitor is not silent: the choice also carries the flag and the
  // index that was asked for, which the command's log line needs.
  const auto past = choose_monitor({"monitor", 5}, two, {});
  EXPECT_TRUE(past.out_of_range);
  EXPECT_EQ(past.requested, 5u);
}

TEST(ScreenshotAnswer, DecodesToThePixels) {
  platform::display::Image image{3, 2, {}};
  // 3 × 2 pixels of four bytes make 24. The values run from 1 to 231, all different and within a
  // byte, so swapped or lost bytes cannot go unnoticed after decoding.
  for (std::uint8_t i = 0; i < 24; ++i) image.rgba.push_back(static_cast<std::uint8_t>(i * 10 + 1));
  const auto e = entry("Monitor 2", 1, 22, 1920, 0, 2560, 1440, false);
  struct Case {
    std::optional<std::string> warning;
    std::optional<std::string> game_name;
    // The full key list is compared, so an absent warning or game name must leave its key out and
    // not send null.
    std::vector<std::string> keys;
  } cases[] = {
      {std::nullopt, std::nullopt,
       {"byte_len", "captured_at", "height", "monitor_index", "monitor_label", "ok", "rgba_b64", "source", "width"}},
      {"Captured your active monitor.", "", {"byte_len", "captured_at", "height", "monitor_index", "monitor_label",
                                             "ok", "rgba_b64", "source", "warning", "width"}},
      {std::nullopt, "Hades II", {"byte_len", "captured_at", "game_name", "height", "monitor_index", "monitor_label",
                                  "ok", "rgba_b64", "source", "width"}},
  };
  for (const auto& c : cases) {
    MonitorChoice choice;
    choice.source = "picked";
    choice.warning = c.warning;
    // The time is an argument, which lets captured_at be checked exactly.
    const Json a = screenshot_answer(image, e, choice, c.game_name, 1765000000123);
    std::vector<std::string> keys;
    for (const auto& [k, v] : a.items()) keys.push_back(k);
    EXPECT_EQ(keys, c.keys);
    EXPECT_EQ(a["ok"], true);
    EXPECT_EQ(a["width"], 3);
    EXPECT_EQ(a["height"], 2);
    EXPECT_EQ(a["byte_len"], 24);
    EXPECT_EQ(a["captured_at"], 1765000000123u);
    EXPECT_EQ(a["monitor_index"], 1);
    // The size in the label is that of the monitor entry, not of the 3 × 2 image.
    EXPECT_EQ(a["monitor_label"], "Monitor 2 · 2560×1440");
    // The key is looked up only where it must exist, since operator[] on a const Json does not add
    // a missing one.
    if (c.game_name && !c.game_name->empty()) {
      EXPECT_EQ(a["game_name"], *c.game_name);
    }
    auto decoded = util::base64_decode(a["rgba_b64"].get<std::string>());
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(*decoded, image.rgba);
  }
}

// Bridges a coroutine to ordinary code by putting the task's answer into a promise. The promise is
// held by reference, so the caller must keep it alive until the answer is set; the task is taken
// by value and lives in the coroutine's frame.
runtime::Task<void> settle(std::promise<platform::shell::CommandResult>& out,
                           runtime::Task<platform::shell::CommandResult> task) {
  out.set_value(co_await std::move(task));
}

// A command's task run to its end on a runtime of its own.
platform::shell::CommandResult run(runtime::Task<platform::shell::CommandResult> task) {
  runtime::Runtime rt;
  std::promise<platform::shell::CommandResult> out;
  auto answer = out.get_future();
  auto handle = runtime::spawn(rt.executor(), settle(out, std::move(task)));
  // Blocks the test's thread until settle has stored the answer. Returning earlier would destroy
  // the promise that settle still refers to.
  return answer.get();
}

// Missing services are handled differently by the two commands: listing monitors succeeds with an
// empty list, while a snapshot has nothing to show and is an error.
TEST(ScreenCommands, WithoutServices) {
  FakeApp app;
  auto none = run(enumerate_monitors_cmd(app, {}));
  ASSERT_TRUE(none) << none.error();
  EXPECT_EQ(*none, Json::parse(R"({"monitors":[]})"));
  auto shot = run(capture_screen_snapshot(app, {}, std::nullopt));
  EXPECT_EQ(shot, platform::shell::CommandResult(std::unexpected(std::string("no monitors found"))));
  // A screen but no blocking pool: the capture runs on the task.
  auto display = std::make_shared<platform::fake::FakeDisplay>();
  display->set_monitors({slot(1, 0, 0, 2, 2)});
  auto inline_shot = run(capture_screen_snapshot(app, {display, {}}, CaptureTarget{"primary"}));
  ASSERT_TRUE(inline_shot) << inline_shot.error();
  // 2 × 2 pixels of four bytes.
  EXPECT_EQ((*inline_shot)["byte_len"], 16);
}

// A screen whose capture throws, as a broken backend would.
struct ThrowingDisplay final : platform::display::Display {
  // One readable monitor at the origin, so the command gets past choosing a monitor and reaches
  // capture.
  std::vector<MonitorSlot> monitors() override { return {slot(1, 0, 0, 4, 4)}; }
  std::vector<TopLevelWindow> top_level_windows() override { return {}; }
  std::optional<std::uint64_t> active_window() override { return std::nullopt; }
  std::optional<Rect> window_rect(std::uint64_t) override { return std::nullopt; }
  std::expected<platform::display::Image, std::string> capture(std::int32_t, std::int32_t, std::uint32_t,
                                                               std::uint32_t) override {
    // Throwing differs from returning an error: it skips the ordinary error path and has to be
    // caught where the capture's work is joined.
    throw std::runtime_error("pixels gone");
  }
};

TEST(ScreenCommands, AFailedJoinIsTheCommandsError) {
  FakeApp app;
  test::FakeServices fakes;
  auto services = fakes.services({});
  // Only the display is replaced, before the driver is built from these services; the rest come
  // from the fakes.
  services.display = std::make_shared<ThrowingDisplay>();
  test::CommandDriver driver{app, services};
  test::StderrCapture err;
  auto a = driver.call("capture_screen_snapshot");
  const auto lines = err.lines();
  // The exception's text must reach the caller as an ordinary command error, and the log line
  // carries the same text behind its own prefix.
  EXPECT_EQ(error_of(a), "task panicked: pixels gone");
  EXPECT_TRUE(has_line(lines, "[capture_screen_snapshot] spawn_blocking join error: task panicked: pixels gone"));
}

// The rows through the real table and dispatcher over the fake screen.
struct ScreenRows : ::testing::Test {
  FakeApp app;
  test::FakeServices fakes;
  test::CommandDriver driver{app, fakes};

  // A 40 × 20 screen of two 20 × 20 monitors; each pixel's red is its x, green its y.
  void two_monitors() {
    fakes.display->set_monitors({slot(11, 0, 0, 20, 20), slot(22, 20, 0, 20, 20)});
    std::vector<std::uint8_t> frame;
    // Row by row, left to right, four bytes a pixel. A pixel thus tells where on the screen it
    // came from, and its fourth byte is 0 so that the capture has to fill it in.
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 40; ++x) frame.insert(frame.end(), {std::uint8_t(x), std::uint8_t(y), 9, 0});
    fakes.display->set_frame(40, 20, std::move(frame));
  }
};

TEST_F(ScreenRows, EnumerateMonitors) {
  // The unreadable monitor in the middle is left out of the answer and of the logged counts, yet
  // the last one keeps index 2.
  fakes.display->set_monitors({slot(1, 0, 0, 1920, 1080), broken(), slot(3, -1280, -200, 1280, 1024)});
  test::StderrCapture err;
  auto a = driver.call("enumerate_monitors_cmd");
  const auto lines = err.lines();
  ASSERT_TRUE(a.result) << error_of(a);
  const Json want = Json::parse(R"({"monitors":[
      {"height":1080,"index":0,"is_kavo":false,"is_primary":true,"label":"Monitor 1","width":1920,"x":0,"y":0},
      {"height":1024,"index":2,"is_kavo":false,"is_primary":false,"label":"Monitor 3","width":1280,"x":-1280,"y":-200}]})");
  EXPECT_EQ(*a.result, want);
  // The text in front, {"monitors":[{, is 14 characters long, so this pins height and index as the
  // first keys of the first entry, which comparing Json values need not do.
  EXPECT_EQ(a.result->dump().find("\"height\":1080,\"index\":0"), 14u);
  for (const char* line : {"[enumerate_monitors_cmd] invoked", "[enumerate_monitors_cmd] enumerated 2 monitor(s)",
                           "[enumerate_monitors_cmd] kavo_hmon=0", "[enumerate_monitors_cmd] returning 2 entry(ies)"})
    EXPECT_TRUE(has_line(lines, line)) << line;

  // A display without monitors is a normal empty answer for this command.
  fakes.display->set_monitors({});
  auto none = driver.call("enumerate_monitors_cmd");
  ASSERT_TRUE(none.result) << error_of(none);
  EXPECT_EQ(*none.result, Json::parse(R"({"monitors":[]})"));
}

TEST_F(ScreenRows, SnapshotOfAPickedMonitorHoldsItsPixels) {
  two_monitors();
  auto a = driver.call("capture_screen_snapshot", Json{{"target", {{"kind", "monitor"}, {"monitor_index", 1}}}});
  ASSERT_TRUE(a.result) << error_of(a);
  EXPECT_EQ((*a.result)["source"], "picked");
  EXPECT_EQ((*a.result)["monitor_label"], "Monitor 2 · 20×20");
  EXPECT_FALSE(a.result->contains("warning"));
  auto rgba = util::base64_decode((*a.result)["rgba_b64"].get<std::string>());
  ASSERT_TRUE(rgba);
  ASSERT_EQ(rgba->size(), 20u * 20 * 4);
  // Samples every seventh row and third column, 21 pixels in all, which is enough to reveal a
  // shifted or transposed picture.
  for (int y = 0; y < 20; y += 7)
    for (int x = 0; x < 20; x += 3) {
      // For x = 3 and y = 7 this is (7 × 20 + 3) × 4 = 572. The row length is the monitor's 20,
      // not the screen's 40.
      const std::size_t at = (std::size_t(y) * 20 + x) * 4;
      // Red must start at 20, the second monitor's left edge; a picture of the first monitor would
      // start at 0.
      EXPECT_EQ((std::vector<std::uint8_t>(rgba->begin() + at, rgba->begin() + at + 4)),
                (std::vector<std::uint8_t>{std::uint8_t(20 + x), std::uint8_t(y), 9, 255}))
          << x << "," << y;
    }
  // Exactly one capture, of just the chosen monitor: the screen is not grabbed whole and cut down
  // afterwards.
  EXPECT_EQ(fakes.display->captures(), (std::vector<Rect>{{20, 0, 20, 20}}));
}

TEST_F(ScreenRows, SnapshotTargets) {
  two_monitors();
  TopLevelWindow game;
  game.id = 500;
  game.pid = 77;
  game.visible = game.has_caption = true;
  // Lies entirely on the second monitor, while the active window 600 set below lies on the first.
  // The source and index in each row therefore tell which of the two windows decided.
  game.rect = Rect{25, 2, 10, 10};
  fakes.display->set_windows({game});
  fakes.display->set_window_rect(600, {1, 1, 5, 5});
  fakes.display->set_active_window(600);
  // With the hub's monitor unknown, the foreground monitor counts as not the hub's, so rows
  // without a usable game end there. Pid 78 has no window, which changes the warning but not the
  // monitor. An index past the end gives no warning in the answer; it is visible only in the log.
  struct Case {
    const char* name;
    Json body;
    std::string source;
    std::int64_t monitor_index;
    std::optional<std::string> warning;
    std::vector<std::string> lines;
  } cases[] = {
      {"no target", Json::object(), "foreground-monitor", 0, "Captured your active monitor — no game detected.",
       {"[capture_screen_snapshot] kind=auto monitor_index=None game_pid=None"}},
      {"null target", {{"target", nullptr}}, "foreground-monitor", 0,
       "Captured your active monitor — no game detected.", {}},
      {"game window", {{"target", {{"kind", "auto"}, {"game_pid", 77}, {"game_name", "Doom"}}}}, "game-monitor", 1,
       std::nullopt, {"[capture_screen_snapshot] kind=auto monitor_index=None game_pid=Some(77)"}},
      {"game not found", {{"target", {{"kind", "auto"}, {"game_pid", 78}}}}, "foreground-monitor", 0,
       "Captured your active monitor — game window not found.", {}},
      {"monitor past the end", {{"target", {{"kind", "monitor"}, {"monitor_index", 5}}}}, "picked", 0, std::nullopt,
       {"[capture_screen_snapshot] kind=monitor monitor_index=Some(5) game_pid=None",
        "[capture_screen_snapshot] kind=monitor requested idx=5",
        "[capture_screen_snapshot] monitor idx=5 out of range (have 2); falling back to first",
        "[capture_screen_snapshot] resolved monitor: label=Monitor 1 x=0 y=0 w=20 h=20",
        "[capture_screen_snapshot] enumerate_monitors returned 2 entry(ies)", "[capture_screen_snapshot] kavo_hmon=0",
        "[capture_screen_snapshot] capturing source=picked label=Monitor 1 · 20×20 x=0 y=0 w=20 h=20"}},
      {"array target", {{"target", Json::array({"primary", nullptr, nullptr, ""})}}, "primary", 0, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    // A new capture for each row, so that a line logged by one row cannot satisfy the next.
    test::StderrCapture err;
    auto a = driver.call("capture_screen_snapshot", c.body);
    const auto lines = err.lines();
    ASSERT_TRUE(a.result) << c.name << ": " << error_of(a);
    EXPECT_EQ((*a.result)["source"], c.source) << c.name;
    EXPECT_EQ((*a.result)["monitor_index"], c.monitor_index) << c.name;
    if (c.warning) {
      // value() with a default turns a missing warning into a failed comparison and not an
      // exception.
      EXPECT_EQ((*a.result).value("warning", ""), *c.warning) << c.name;
    } else {
      EXPECT_FALSE(a.result->contains("warning")) << c.name;
    }
    for (const auto& line : c.lines) EXPECT_TRUE(has_line(lines, line)) << c.name << ": " << line;
  }
  // The game's name is echoed even when the kind is "primary" and no game window was looked for.
  auto named = driver.call("capture_screen_snapshot", Json{{"target", {{"kind", "primary"}, {"game_name", "Doom"}}}});
  ASSERT_TRUE(named.result);
  EXPECT_EQ((*named.result)["game_name"], "Doom");
}

// Unreadable monitors alone count as no monitors. The rows with bad arguments have a working 10 ×
// 10 monitor, so their error can only come from reading the target, and it names both the argument
// and the command.
TEST_F(ScreenRows, SnapshotFailures) {
  struct Case {
    const char* name;
    std::vector<MonitorSlot> monitors;
    std::optional<std::string> capture_error;
    Json body;
    std::string error;
    std::string line;
  } cases[] = {
      {"no monitors", {}, std::nullopt, Json::object(), "no monitors found",
       "[capture_screen_snapshot] ERROR: no monitors found"},
      {"only unreadable monitors", {broken()}, std::nullopt, Json::object(), "no monitors found", ""},
      {"zero width", {slot(1, 0, 0, 0, 1080)}, std::nullopt, Json{{"target", {{"kind", "primary"}}}},
       "capture failed: invalid monitor rect 0x1080 at (0,0)",
       "[capture_screen_snapshot] capture_monitor_rect error: capture failed: invalid monitor rect 0x1080 at (0,0)"},
      {"capture fails", {slot(1, 0, 0, 10, 10)}, "GetImage(root rect) failed", Json::object(),
       "capture failed: GetImage(root rect) failed", ""},
      {"no kind", {slot(1, 0, 0, 10, 10)}, std::nullopt, Json{{"target", {{"monitor_index", 0}}}},
       "invalid args `target` for command `capture_screen_snapshot`: missing field `kind`", ""},
      {"wrong type", {slot(1, 0, 0, 10, 10)}, std::nullopt, Json{{"target", 5}},
       "invalid args `target` for command `capture_screen_snapshot`: invalid type: integer `5`, expected struct "
       "CaptureTarget",
       ""},
  };
  for (const auto& c : cases) {
    // The rows share one display, so each sets both the monitors and the capture error anew and
    // does not inherit them from the row before.
    fakes.display->set_monitors(c.monitors);
    fakes.display->fail_capture(c.capture_error);
    test::StderrCapture err;
    auto a = driver.call("capture_screen_snapshot", c.body);
    const auto lines = err.lines();
    EXPECT_EQ(error_of(a), c.error) << c.name;
    // A row without an expected line checks the answer only.
    if (!c.line.empty()) {
      EXPECT_TRUE(has_line(lines, c.line)) << c.name << ": " << c.line;
    }
  }
}

}  // namespace
}  // namespace kavo::windows
