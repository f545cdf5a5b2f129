/*
 * Checks how the popup window decides between taking the mouse and letting clicks through. A
 * pointer sample becomes a window-local position and a scale, these are tested against the
 * rectangle and viewport last stored in OverlayState, and the popup is asked to change only when
 * the answer differs from state.last_ignore. The early tests take the pure calculations from
 * tables, PollTick runs single ticks against a fake window, and the last ones run the polling
 * coroutine on a real runtime. There, storing a rectangle also wakes a resting poller, so those
 * tests wait for results with a time limit instead of assuming an order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "features/windows/overlay_cursor_poll.hpp"
#include "features/windows/overlay_state.hpp"
#include "runtime/runtime.hpp"
#include "runtime/spawn.hpp"
#include "support/eventually.hpp"
#include "support/command_call.hpp"
#include "support/stderr_capture.hpp"

namespace kavo::windows {
namespace {

using platform::fake::FakeApp;
using platform::shell::PointerSample;
using platform::shell::Position;
using platform::shell::Size;

// The window sits at the origin. The default size is 430 x 520 enlarged by 1.5, so with that
// viewport the size ratio and a display scale of 1.5 agree.
PopupCursorGeometry at(std::int32_t lx, std::int32_t ly, std::int32_t w = 645, std::int32_t h = 780) {
  return {lx, ly, 0, 0, w, h};
}

// Halves move away from zero, so -0.5 becomes -1. Values outside the range stop at its ends, and
// NaN gives 0; converting such doubles directly would be undefined behaviour in C++. The lowest
// value is written as -2147483647 - 1 because 2147483648 does not fit an int.
TEST(ToI32, RoundsHalfAwayAndSaturates) {
  struct Case {
    double in;
    std::int32_t out;
  } cases[] = {{7.5, 8}, {-7.5, -8}, {2.4999, 2}, {-0.5, -1}, {1e12, 2147483647}, {-1e12, -2147483647 - 1}, {NAN, 0}};
  for (const auto& c : cases) EXPECT_EQ(to_i32(c.in), c.out) << c.in;
}

TEST(ClickThrough, HitTestTable) {
  // At scale 1.5 the left edge is 10 * 1.5 = 15 and the width 150, so the right edge is 165; the
  // top is 30 and the height 75, so the bottom is 105. Left and top belong to the rectangle, right
  // and bottom do not.
  const InteractiveRect r{10, 20, 100, 50};
  const Viewport vp{430, 520};
  struct Case {
    const char* name;
    // Without a geometry the answer is click-through, so a popup whose pointer cannot be read does
    // not block what lies beneath it.
    std::optional<PopupCursorGeometry> g;
    std::optional<InteractiveRect> rect;
    // Window size divided by viewport size gives the scale. When the viewport is absent or has a
    // zero side, that division is not possible and the display scale is used.
    std::optional<Viewport> viewport;
    double dpi;
    // The first flag is click-through, the second says that size ratio and display scale disagree.
    // 1040 over 1000 is 1.04 against 1.0 and still passes, 1.06 does not. The second flag is
    // worked out even when there is no rectangle.
    ClickThrough want;
  } cases[] = {
      {"no sample", std::nullopt, r, vp, 1.5, {true, false}},
      {"no rect", at(20, 40), std::nullopt, vp, 1.5, {true, false}},
      // 645 x 780 over 430 x 520 is 1.5: the rect covers x 15..164, y 30..104.
      {"top-left inside", at(15, 30), r, vp, 1.5, {false, false}},
      {"bottom-right inside", at(164, 104), r, vp, 1.5, {false, false}},
      {"left of", at(14, 30), r, vp, 1.5, {true, false}},
      {"right edge outside", at(165, 30), r, vp, 1.5, {true, false}},
      {"bottom edge outside", at(15, 105), r, vp, 1.5, {true, false}},
      {"no viewport: dpi scale", at(15, 30), r, std::nullopt, 1.5, {false, false}},
      {"zero viewport: dpi scale", at(15, 30), r, Viewport{0, 520}, 1.5, {false, false}},
      // w = 1 at sx = 0.4 rounds to 0: never inside.
      {"width rounds to 0", at(0, 0), InteractiveRect{0, 0, 1, 100}, std::nullopt, 0.4,
       {true, false}},
      {"4% off: no divergence", at(0, 0, 1040, 1000), std::nullopt, Viewport{1000, 1000}, 1.0, {true, false}},
      {"6% off: divergence", at(0, 0, 1060, 1000), std::nullopt, Viewport{1000, 1000}, 1.0, {true, true}},
      {"negative x rounds away", at(-8, 0), InteractiveRect{-5, 0, 2, 10}, std::nullopt, 1.5, {false, false}},
      {"negative x rounds away, outside", at(-9, 0), InteractiveRect{-5, 0, 2, 10}, std::nullopt, 1.5,
       {true, false}},
  };
  for (const auto& c : cases) {
    // For the negative rows, -5 * 1.5 = -7.5 rounds to -8 and the width is 3, so x runs from -8 to
    // -6: -8 is inside and -9 is not.
    EXPECT_EQ(decide_click_through(c.g, c.rect, c.viewport, c.dpi), c.want) << c.name;
  }
}

TEST(PointerSampleGeometry, AnyUnreadablePartButTheScaleLeavesNoGeometry) {
  // An unexpected value converts to an expected of any value type with the same error type, so
  // this one can stand for a missing cursor, position, size or scale.
  const auto gone = std::unexpected(std::string("gone"));
  // The local position is the cursor minus the window's corner: 130 - 100 = 30 and 250 - 200 = 50.
  const PointerSample whole{Position{130, 250}, Position{100, 200}, Size{645, 780}, 1.5};
  struct Case {
    const char* name;
    PointerSample sample;
    // Needs cursor, position and size together. A cursor left of or above the window gives
    // negative local values, such as 90 - 100 = -10, which are kept and not clamped.
    std::optional<PopupCursorGeometry> geometry;
    // A missing, zero or NaN scale becomes 1.0, so a bad scale costs precision but not the whole
    // sample.
    double dpi;
  } cases[] = {
      {"whole", whole, PopupCursorGeometry{30, 50, 100, 200, 645, 780}, 1.5},
      {"no cursor", {gone, whole.position, whole.size, 1.5}, std::nullopt, 1.5},
      {"no position", {whole.cursor, gone, whole.size, 1.5}, std::nullopt, 1.5},
      {"no size", {whole.cursor, whole.position, gone, 1.5}, std::nullopt, 1.5},
      {"no scale", {whole.cursor, whole.position, whole.size, gone}, PopupCursorGeometry{30, 50, 100, 200, 645, 780},
       1.0},
      {"zero scale", {whole.cursor, whole.position, whole.size, 0.0}, PopupCursorGeometry{30, 50, 100, 200, 645, 780},
       1.0},
      {"NaN scale", {whole.cursor, whole.position, whole.size, NAN}, PopupCursorGeometry{30, 50, 100, 200, 645, 780},
       1.0},
      {"cursor left of the window", {Position{90, 190}, whole.position, whole.size, 1.5},
       PopupCursorGeometry{-10, -10, 100, 200, 645, 780}, 1.5},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(popup_cursor_geometry(c.sample), c.geometry) << c.name;
    EXPECT_EQ(dpi_scale(c.sample), c.dpi) << c.name;
  }
}

// The flag decides whether a whole number keeps its ".0". The log lines further down show both
// forms side by side: "dpi=1" without it and "ratio=Some((1.25, 1.0))" with it.
TEST(FormatScale, ShortestForms) {
  EXPECT_EQ(format_scale(1.0, false), "1");
  EXPECT_EQ(format_scale(1.5, false), "1.5");
  EXPECT_EQ(format_scale(1.25, false), "1.25");
  EXPECT_EQ(format_scale(1.0, true), "1.0");
  // The sum is not the double nearest to 0.3, so the shortest text that reads back as the same
  // value needs all 17 digits.
  EXPECT_EQ(format_scale(0.1 + 0.2, true), "0.30000000000000004");
}

class PollTick : public ::testing::Test {
protected:
  FakeApp app;
  OverlayState state;
  // Initialised from `app`, so it must be declared after it: members are built in the order of
  // declaration.
  std::shared_ptr<platform::fake::FakeWindow> popup = app.fake_window("popup");

  void SetUp() override {
    popup->set_position({100, 200});
    popup->set_size({645, 780});
    popup->set_scale(1.5);
  }
  // Takes window-local coordinates and adds the corner set in SetUp, so tests can use the same
  // numbers as the hit-test table.
  void cursor_local(std::int32_t x, std::int32_t y) { app.set_cursor_position({100 + x, 200 + y}); }
  // Keeps only the poller's own lines, so output under other tags cannot upset the exact
  // comparisons.
  static std::vector<std::string> tagged(std::vector<std::string> lines) {
    std::erase_if(lines, [](const std::string& l) { return l.rfind("[overlay_cursor_poll]", 0) != 0; });
    return lines;
  }
};

TEST_F(PollTick, FirstTickTurnsClickThroughOnAndFollowsTheCursor) {
  cursor_local(0, 0);
  test::StderrCapture err;
  overlay_poll_tick(app, state);  // no rect yet
  EXPECT_TRUE(popup->observed().ignore_cursor);
  store_overlay_interactive_rect(10, 20, 100, 50, 430, 520, false, state);
  cursor_local(15, 30);
  overlay_poll_tick(app, state);
  EXPECT_FALSE(popup->observed().ignore_cursor);
  // The answer equals state.last_ignore, so this tick neither asks the window nor writes a line.
  overlay_poll_tick(app, state);  // resting: no request, no line
  cursor_local(165, 30);
  overlay_poll_tick(app, state);
  EXPECT_TRUE(popup->observed().ignore_cursor);
  // Four ticks, three requests: on, off, none, on.
  EXPECT_EQ(std::ranges::count(popup->observed().calls, std::string("set_ignore_cursor_events")), 3);
  EXPECT_EQ(tagged(err.lines()),
            (std::vector<std::string>{
                "[overlay_cursor_poll] ignore_cursor_events -> true (local=(0,0) win_pos=(100,200) scale_dpi=1.5 "
                "scale_ratio=None win=(645,780) viewport=None)",
                "[overlay_cursor_poll] ignore_cursor_events -> false (local=(15,30) win_pos=(100,200) scale_dpi=1.5 "
                "scale_ratio=Some((1.5, 1.5)) win=(645,780) viewport=Some((430, 520)))",
                "[overlay_cursor_poll] ignore_cursor_events -> true (local=(165,30) win_pos=(100,200) "
                "scale_dpi=1.5 scale_ratio=Some((1.5, 1.5)) win=(645,780) viewport=Some((430, 520)))",
            }));
}

TEST_F(PollTick, DivergenceLoggedOnceEachWay) {
  popup->set_scale(1.0);
  // 1250 over a viewport of 1000 is a ratio of 1.25 against a display scale of 1, well past the
  // tolerance. Shrinking the window to 1000 brings the ratio back to 1.0 and ends the divergence.
  popup->set_size({1250, 1000});
  test::StderrCapture err;
  store_overlay_interactive_rect(0, 0, 10, 10, 1000, 1000, false, state);
  overlay_poll_tick(app, state);
  // Nothing has changed since the tick before, so this one must not log BEGIN again; the doubled
  // tick after the resize does the same for END.
  overlay_poll_tick(app, state);
  popup->set_size({1000, 1000});
  overlay_poll_tick(app, state);
  overlay_poll_tick(app, state);
  auto lines = tagged(err.lines());
  // Click-through changes are dropped from the list, so the test does not depend on where the fake
  // cursor happens to be.
  std::erase_if(lines, [](const std::string& l) { return l.find("scale divergence") == std::string::npos; });
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "[overlay_cursor_poll] scale divergence BEGIN : dpi=1 ratio=Some((1.25, 1.0)) "
                       "win=(1250,1000) viewport=Some((1000, 1000))",
                       "[overlay_cursor_poll] scale divergence END : dpi=1 ratio=Some((1.0, 1.0)) "
                       "win=(1000,1000) viewport=Some((1000, 1000))",
                   }));
}

TEST_F(PollTick, FailedRequestIsRepeatedEveryTick) {
  popup->fail("set_ignore_cursor_events", "no window");
  test::StderrCapture err;
  overlay_poll_tick(app, state);
  overlay_poll_tick(app, state);
  // The state records a change only after the window has accepted it. It is still false here, so
  // the next tick sees the same difference and asks again, with one failure line for each try.
  EXPECT_FALSE(state.last_ignore);
  auto lines = tagged(err.lines());
  EXPECT_EQ(std::ranges::count(lines, std::string("[overlay_cursor_poll] set_ignore_cursor_events(true) failed: no window")), 2);
}

TEST_F(PollTick, NoSampleStillTurnsClickThroughOnSilently) {
  for (const char* part : {"cursor", "outer_position", "outer_size"}) {
    // A fresh app, popup and state for every part, hiding the fixture's: a failure set for one
    // part or a last_ignore left at true would otherwise carry into the next round.
    FakeApp app;
    auto popup = app.fake_window("popup");
    if (std::string_view(part) == "cursor")
      app.set_cursor_failure("the pointer is on another screen");
    else
      popup->fail(part, "gone");
    OverlayState state;
    // A large rectangle is in place, so click-through is meant to come from the missing sample and
    // not from the lack of a region.
    store_overlay_interactive_rect(0, 0, 1000, 1000, std::nullopt, std::nullopt, false, state);
    test::StderrCapture err;
    EXPECT_EQ(overlay_poll_tick(app, state), std::nullopt) << part;
    EXPECT_TRUE(popup->observed().ignore_cursor) << part;
    EXPECT_TRUE(state.last_ignore) << part;
    // The switch to click-through is made, but its usual line is left out because there are no
    // positions to report.
    EXPECT_TRUE(tagged(err.lines()).empty()) << part;
  }
}

TEST_F(PollTick, WithoutAScaleTheDpiScaleIsOne) {
  popup->fail("scale_factor", "gone");
  store_overlay_interactive_rect(10, 20, 100, 50, std::nullopt, std::nullopt, false, state);
  // At scale 1 the rectangle starts at (10,20), right under the cursor; at 1.5 it would start at
  // (15,30) and leave the cursor outside.
  cursor_local(10, 20);  // inside at scale 1, outside at 1.5
  // The state starts at false. Without this line, an answer of false would be no change, and there
  // would be no request or log line to check.
  state.last_ignore = true;
  test::StderrCapture err;
  overlay_poll_tick(app, state);
  EXPECT_FALSE(state.last_ignore);
  EXPECT_EQ(tagged(err.lines()),
            (std::vector<std::string>{"[overlay_cursor_poll] ignore_cursor_events -> false (local=(10,20) "
                                      "win_pos=(100,200) scale_dpi=1 scale_ratio=None win=(645,780) viewport=None)"}));
}

// The window is asked once a tick, for the pointer and its frame together; the request
// goes only on a change.
TEST_F(PollTick, OneSampleATickAndARequestOnlyOnAChange) {
  cursor_local(15, 30);
  // Takes a new copy of the call list each time and removes the calls SetUp made, so the
  // comparisons show only what the ticks did.
  const auto calls = [&] {
    auto all = popup->observed().calls;
    std::erase_if(all, [](const std::string& c) { return c == "set_position" || c == "set_size"; });  // the fixture's
    return all;
  };
  overlay_poll_tick(app, state);  // no rect: click-through on
  EXPECT_EQ(calls(), (std::vector<std::string>{"pointer_sample", "set_ignore_cursor_events"}));
  overlay_poll_tick(app, state);
  overlay_poll_tick(app, state);
  // Three ticks give three samples and a single request. Cursor, position and size all come from
  // one pointer_sample call, not from separate queries that could see the window at different
  // moments.
  EXPECT_EQ(calls(), (std::vector<std::string>{"pointer_sample", "set_ignore_cursor_events", "pointer_sample",
                                               "pointer_sample"}));
}

TEST_F(PollTick, MissingPopupDoesNothing) {
  app.remove_window("popup");
  overlay_poll_tick(app, state);
  // Still false, so once a popup exists the first tick has a change to make and turns
  // click-through on.
  EXPECT_FALSE(state.last_ignore);
}

TEST(OverlayRectCommand, StoresClearsAndReports) {
  FakeApp app;
  auto state = std::make_shared<OverlayState>();
  // The command finds the state through the app; the test keeps its own pointer to the same object
  // to see what was stored.
  app.states().manage(state);
  test::FakeServices fakes;
  test::CommandDriver driver{app, fakes};
  using util::Json;
  {
    test::StderrCapture err;
    auto a = driver.call("set_overlay_interactive_rect",
                         Json{{"x", 12}, {"y", 40}, {"w", 300}, {"h", 96}, {"viewportW", 430}, {"viewportH", 520},
                              {"devBounds", true}});
    ASSERT_TRUE(a.result) << a.result.error();
    // Success carries no value, only null.
    EXPECT_EQ(*a.result, Json(nullptr));
    EXPECT_EQ(err.lines(), (std::vector<std::string>{"[overlay_rect_report] rect=Some(InteractiveRect { x: 12, y: 40, "
                                                      "w: 300, h: 96 }) viewport=Some((430, 520))"}));
  }
  EXPECT_EQ(state->rect, (InteractiveRect{12, 40, 300, 96}));
  EXPECT_EQ(state->viewport, (Viewport{430, 520}));
  // A null viewport value and a zero width clear both.
  ASSERT_TRUE(driver.call("set_overlay_interactive_rect",
                          Json{{"x", 1}, {"y", 1}, {"w", 0}, {"h", 5}, {"viewportW", nullptr}, {"viewportH", 520}})
                  .result);
  // The first call stored a real rectangle, so this shows it being removed and not merely never
  // set.
  EXPECT_EQ(state->rect, std::nullopt);
  // One null side is enough to drop the viewport, even though the height of 520 was given.
  EXPECT_EQ(state->viewport, std::nullopt);
  ASSERT_TRUE(driver.call("set_overlay_interactive_rect", Json{{"x", 1}, {"y", 1}, {"w", 5}, {"h", -1}}).result);
  EXPECT_EQ(state->rect, std::nullopt);
  // The height is missing and the call fails, whereas the call before it left out both viewport
  // fields and succeeded: the rectangle's fields are required, the viewport's are not.
  EXPECT_FALSE(driver.call("set_overlay_interactive_rect", Json{{"x", 1}, {"y", 1}, {"w", 5}}).result);
}

// With no region the poller applies click-through once and reads no cursor until the page
// reports a region; then it follows the cursor at once.
TEST(PollTask, WithoutARegionItWaitsForTheNextReport) {
  using namespace std::chrono_literals;
  FakeApp app;
  auto popup = app.fake_window("popup");
  popup->set_position({100, 200});
  popup->set_size({430, 520});
  // Local (15,30), already inside the region reported later. The popup can then take the mouse
  // without any cursor movement, so it is the report alone that sets the poller going.
  app.set_cursor_position({115, 230});
  auto state = std::make_shared<OverlayState>();
  runtime::Runtime rt;
  (void)runtime::spawn(rt.executor(), run_overlay_cursor_poll(app, state, 1ms));
  // Each tick takes one sample, so counting samples counts ticks.
  const auto reads = [&] { return std::ranges::count(popup->observed().calls, std::string("pointer_sample")); };
  ASSERT_TRUE(test::eventually([&] { return popup->observed().ignore_cursor; }, 10s));
  const auto rested = reads();
  std::this_thread::sleep_for(100ms);  // a hundred periods
  // Exact equality: without a region the poller does not merely slow down, it takes no samples at
  // all.
  EXPECT_EQ(reads(), rested);
  store_overlay_interactive_rect(10, 20, 100, 50, 430, 520, false, *state);
  // Window and viewport are the same size, so the scale is 1 and the region covers local x 10 to
  // 109 and y 20 to 69, which includes the cursor.
  EXPECT_TRUE(test::eventually([&] { return !popup->observed().ignore_cursor; }, 10s));
  // The region gone again: click-through, then rest.
  store_overlay_interactive_rect(0, 0, 0, 0, 430, 520, false, *state);
  EXPECT_TRUE(test::eventually([&] { return popup->observed().ignore_cursor; }, 10s));
  rt.stop();
}

// A resting wait ends at its time, or at once at a rect report however long it was to be.
TEST(PollRest, EndsAtItsTimeOrAtTheNextReport) {
  using namespace std::chrono_literals;
  auto state = std::make_shared<OverlayState>();
  runtime::Runtime rt;
  // -1 means the wait has not ended, 0 that its time ran out, 1 that a report ended it. They are
  // atomic because the task writes them while the test thread reads them.
  std::atomic<int> timed{-1}, reported{-1}, after{-1};
  (void)runtime::spawn(rt.executor(), [](auto state, auto& timed, auto& reported, auto& after) -> runtime::Task<void> {
    // The lambda takes everything as parameters and captures nothing: parameters live in the
    // coroutine's frame, while captures would be lost with the temporary lambda as soon as the
    // spawn statement ended.
    auto rest = co_await PollRest::on_this_task(state);
    timed = (co_await rest->wait(1ms)) ? 1 : 0;
    // A day is far beyond the test's time limit, so this wait can only end in time through a
    // report.
    reported = (co_await rest->wait(24h)) ? 1 : 0;
    after = (co_await rest->wait(1ms)) ? 1 : 0;  // and it rests again
  }(state, timed, reported, after));
  ASSERT_TRUE(test::eventually([&] { return timed != -1; }, 10s));
  EXPECT_EQ(timed, 0);
  // Reported until the long wait has begun and ends.
  EXPECT_TRUE(test::eventually(
      [&] {
        // Repeated on every try, because a single report could arrive before the long wait has
        // begun.
        store_overlay_interactive_rect(10, 20, 100, 50, 430, 520, false, *state);
        return reported != -1;
      },
      10s));
  EXPECT_EQ(reported, 1);
  ASSERT_TRUE(test::eventually([&] { return after != -1; }, 10s));
  // The atomics are declared after `rt` and so are destroyed before it; stopping here ends the
  // task's use of them first.
  rt.stop();
}

// A cursor that stands still is looked at every few periods; one that moves again is
// followed at the full rate.
TEST(PollTask, ARestingCursorIsLookedAtLessOften) {
  using namespace std::chrono_literals;
  FakeApp app;
  auto popup = app.fake_window("popup");
  popup->set_position({100, 200});
  popup->set_size({430, 520});
  app.set_cursor_position({400, 100});  // outside the window
  auto state = std::make_shared<OverlayState>();
  // Stored before the task starts, so the poller has a region from its first tick and does not
  // rest waiting for a report.
  store_overlay_interactive_rect(10, 20, 100, 50, 430, 520, false, *state);
  runtime::Runtime rt;
  constexpr auto kPeriod = 2ms;
  (void)runtime::spawn(rt.executor(), run_overlay_cursor_poll(app, state, kPeriod));
  const auto reads = [&] { return std::ranges::count(popup->observed().calls, std::string("pointer_sample")); };
  // Past the still ticks, over a time of 100 periods: at most a fifth of them, and a few.
  ASSERT_TRUE(test::eventually([&] { return reads() > kStillTicks + 2; }, 10s));
  const auto rested = reads();
  const auto from = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(100 * kPeriod);
  const auto looked = reads() - rested;
  const auto periods = (std::chrono::steady_clock::now() - from) / kPeriod;  // the sleep may run long
  // The extra two allow for samples that fall at either end of the measured time.
  EXPECT_LE(looked, periods / kRestingPeriods + 2) << periods << " periods";
  // A resting cursor is still looked at now and then; otherwise its next movement would go
  // unnoticed, since no report announces it.
  EXPECT_GE(looked, 1);
  // Moved onto the rect: followed within a resting period or so.
  app.set_cursor_position({100 + 15, 200 + 30});
  // The cursor is now at local (15,30), inside the region at scale 1, and no new report was made:
  // the slowed poller has to find the movement by itself.
  EXPECT_TRUE(test::eventually([&] { return !popup->observed().ignore_cursor; }, 10s));
  rt.stop();
}

}  // namespace
}  // namespace kavo::windows
