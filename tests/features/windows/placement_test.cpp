/*
 * Checks where the overlay popup is placed and how the hub window is focused, first through the
 * plain geometry functions and then through the commands that use them on a FakeApp. The geometry
 * tables use fixed monitors, so the expected positions can be worked out by hand. The command
 * tests read results from the fake window's recorded state and from the events the app emitted.
 * The last tests install the drag-end notifier and feed it window events by hand.
 */
#include <gtest/gtest.h>

#include "features/windows/overlay_drag_end.hpp"
#include "features/windows/window_placement.hpp"
#include "support/command_call.hpp"
#include "support/stderr_capture.hpp"

namespace kavo::windows {
namespace {

using platform::fake::FakeApp;
using platform::shell::Size;
using util::Json;

// Sets position and size only; the other fields of Monitor keep their defaults.
Monitor monitor(std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h) {
  Monitor m;
  m.position = {x, y};
  m.size = {w, h};
  return m;
}

// The margin is 24 times the scale, rounded: 1.5 gives 36, and 1.0625 gives 25.5, which becomes
// 26. A scale that is not a number must give 0, since converting NaN to an integer is undefined.
TEST(CornerMargin, RoundsHalfAway) {
  EXPECT_EQ(corner_margin(1.5), 36);
  EXPECT_EQ(corner_margin(1.25), 30);
  EXPECT_EQ(corner_margin(1.0625), 26);
  EXPECT_EQ(corner_margin(NAN), 0);
}

// Far edges subtract both window and margin: x is 2560 - 430 - 36 = 2094 and y is 1440 - 520 - 36
// = 884. Corner names are case-sensitive, and an unknown one is quoted back in the error.
TEST(CornerPosition, Table) {
  const auto m = monitor(0, 0, 2560, 1440);
  struct Case {
    const char* corner;
    std::expected<Position, std::string> want;
  } cases[] = {
      {"top-left", Position{36, 36}},
      {"top-right", Position{2094, 36}},
      {"bottom-left", Position{36, 884}},
      {"bottom-right", Position{2094, 884}},
      {"Top-Left", std::unexpected(std::string("unknown corner: Top-Left"))},
      {"", std::unexpected(std::string("unknown corner: "))},
  };
  for (const auto& c : cases) EXPECT_EQ(corner_position(c.corner, m, 430, 520, 36), c.want) << c.corner;
}

// A window that must move goes to its monitor's top-left corner plus 24, not to the closest
// fitting spot: "bottom below" ends at 1120 on a 1080 high screen, and its x changes from 100 to
// 24 as well. When that would push the right edge out, x is 1920 - 1900 - 24 = -4. Sticking out 30
// above the top is accepted, and with no monitors the position is returned unchanged.
TEST(ClampToMonitors, Table) {
  const std::vector<Monitor> one{monitor(0, 0, 1920, 1080)};
  const std::vector<Monitor> two{monitor(0, 0, 1920, 1080), monitor(1920, 0, 1920, 1080)};
  // Same centre distance from a window centred on x = 1920: the first listed wins.
  struct Case {
    const char* name;
    std::vector<Monitor> monitors;
    std::int32_t x, y, w, h;
    Position want;
  } cases[] = {
      {"no monitors", {}, -5000, -5000, 430, 520, {-5000, -5000}},
      {"inside the second", two, 2000, 100, 430, 520, {2000, 100}},
      {"top above the monitor is held", one, 100, -30, 430, 520, {100, -30}},
      {"bottom below", one, 100, 600, 430, 520, {24, 24}},
      {"left of all", two, -3000, 100, 430, 520, {24, 24}},
      {"too wide", one, 100, 100, 1900, 520, {-4, 24}},
      {"tie: first listed", two, 1920 - 215, 2000, 430, 520, {24, 24}},
      {"nearest is the second", two, 5000, 100, 430, 520, {1944, 24}},
  };
  for (const auto& c : cases) EXPECT_EQ(clamp_to_monitors(c.monitors, c.x, c.y, c.w, c.h), c.want) << c.name;
}

// The default FakeApp has both a "main" and a "popup" window, which these tests fetch by label.
class PlacementCommands : public ::testing::Test {
protected:
  FakeApp app;
  test::FakeServices fakes;
  test::CommandDriver driver{app, fakes};
};

TEST_F(PlacementCommands, FocusHubEmitsTargetOrNull) {
  ASSERT_TRUE(driver.call("focus_hub_window", Json::object()).result);
  ASSERT_TRUE(driver.call("focus_hub_window", Json{{"target", "library"}}).result);
  auto events = app.events_named(kHubFocusEvent);
  ASSERT_EQ(events.size(), 2u);
  // A missing target is sent as an explicit null, so the payload has the same shape in both cases.
  EXPECT_EQ(events[0].payload.dump(), R"({"target":null})");
  EXPECT_EQ(events[1].payload.dump(), R"({"target":"library"})");
  // This is the event's own addressee, not the payload's target: the event is not directed at a
  // single window.
  EXPECT_FALSE(events[0].target.has_value());
  EXPECT_TRUE(app.fake_window("main")->observed().focused);
}

// Failing to unminimize or to emit does not fail the command, while a set_focus error is returned
// word for word. The window is removed last, because the failures are set on it.
TEST_F(PlacementCommands, FocusHubErrors) {
  app.fake_window("main")->fail("unminimize", "ignored");
  app.set_emit_failure("ignored too");
  EXPECT_TRUE(driver.call("focus_hub_window").result);
  app.fake_window("main")->fail("set_focus", "no focus");
  EXPECT_EQ(driver.call("focus_hub_window").result, std::unexpected(std::string("no focus")));
  app.remove_window("main");
  EXPECT_EQ(driver.call("focus_hub_window").result, std::unexpected(std::string("hub window 'main' not found")));
}

TEST_F(PlacementCommands, MoveOverlayToCorner) {
  auto popup = app.fake_window("popup");
  popup->set_scale(1.5);
  popup->set_size({430, 520});
  // The second argument makes the second listed monitor the current one. Had the left one been
  // used, x would be -2560 + 2094 = -466.
  popup->set_monitors({monitor(-2560, 0, 2560, 1440), monitor(0, 0, 2560, 1440)}, 1);
  ASSERT_TRUE(driver.call("move_overlay_to_corner", Json{{"corner", "top-right"}}).result);
  EXPECT_EQ(popup->observed().position, (Position{2094, 36}));
  EXPECT_EQ(driver.call("move_overlay_to_corner", Json{{"corner", "Top-Left"}}).result,
            std::unexpected(std::string("unknown corner: Top-Left")));
  // A refused corner must leave the popup where the earlier call put it.
  EXPECT_EQ(popup->observed().position, (Position{2094, 36}));
  popup->set_monitors({}, std::nullopt);
  EXPECT_EQ(driver.call("move_overlay_to_corner", Json{{"corner", "top-left"}}).result,
            std::unexpected(std::string("no monitor found for popup window")));
  // Both the window and the corner are wrong here; the missing window is reported first.
  app.remove_window("popup");
  EXPECT_EQ(driver.call("move_overlay_to_corner", Json{{"corner", "nowhere"}}).result,
            std::unexpected(std::string("popup window not found")));
}

TEST_F(PlacementCommands, ClampAnswersXThenY) {
  app.set_monitors({monitor(0, 0, 1920, 1080)});
  auto a = driver.call("clamp_overlay_position_to_screens", Json{{"x", -900}, {"y", 5}, {"w", 430}, {"h", 520}});
  ASSERT_TRUE(a.result) << a.result.error();
  EXPECT_EQ(a.result->dump(), R"({"x":24,"y":24})");
  // A negative width is refused as an argument and never reaches the clamping.
  EXPECT_FALSE(driver.call("clamp_overlay_position_to_screens", Json{{"x", 0}, {"y", 0}, {"w", -1}, {"h", 1}}).result);
}

TEST(OverlayDragEnd, MoveEndOfPopupReachesPopupOnly) {
  FakeApp app;
  test::StderrCapture err;
  install_overlay_drag_end(app);
  // Three events, of which only the last has both the right window and the right kind, so exactly
  // one event may come out.
  app.send_window_event({"main", platform::shell::WindowEventKind::MoveEnded, {}, {}});
  app.send_window_event({"popup", platform::shell::WindowEventKind::Moved, {}, {}});
  app.send_window_event({"popup", platform::shell::WindowEventKind::MoveEnded, {}, {}});
  auto events = app.events_named(kOverlayDragEndEvent);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].target, std::optional<std::string>("popup"));
  EXPECT_TRUE(events[0].payload.is_null());
  // An emit failure has no caller to go to, so it must end up as a line on stderr.
  app.set_emit_failure("closed");
  app.send_window_event({"popup", platform::shell::WindowEventKind::MoveEnded, {}, {}});
  auto lines = err.lines();
  EXPECT_NE(std::ranges::find(lines, std::string("[overlay_drag_end] emit failed: closed")), lines.end());
}

// Without a popup, installing must do nothing but log, and the comparison allows no other line.
TEST(OverlayDragEnd, NoPopupNoNotifier) {
  FakeApp app({"main"});
  test::StderrCapture err;
  install_overlay_drag_end(app);
  EXPECT_EQ(err.lines(), (std::vector<std::string>{"[overlay_drag_end] popup window not found — notifier not installed"}));
}

}  // namespace
}  // namespace kavo::windows
