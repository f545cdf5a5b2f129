// The rules of the window kept over everything: when it must be raised again and how soon,
// and where a position is moved.
#include "platform/gtk/top_window.hpp"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace kavo::platform::gtk {
namespace {

TEST(CoveringWindow, OnlyAViewableManagedWindowAboveCounts) {
  constexpr std::uint64_t kOurs = 7;
  // The fields after the id are override-redirect, viewable and, where given, whether the window
  // is a frame around a client. Our own window is override-redirect too.
  const StackedWindow ours{kOurs, true, true};
  const StackedWindow managed{1, false, true}, hidden_managed{2, false, false}, menu{3, true, true},
      other{4, false, true}, frame{5, true, true, true};
  struct Case {
    const char* name;
    std::vector<StackedWindow> stack;  // bottom to top
    std::uint64_t covering;
  };
  // The result is the id of the topmost window that counts, or 0 for none. With managed 1, other 4
  // and menu 3 above ours, the menu is skipped and 4 is the answer.
  const Case cases[] = {
      {"on top", {managed, ours}, 0},
      {"a managed window raised above", {ours, managed}, 1},
      {"a managed window above but unmapped", {ours, hidden_managed}, 0},
      {"a menu or a screen locker above", {ours, menu}, 0},
      {"a menu, then a managed window", {ours, menu, managed}, 1},
      {"two above: the topmost", {ours, managed, other, menu}, 4},
      {"a manager's override-redirect frame around a client", {ours, menu, frame}, 5},
      {"not in the stack (unmapped, gone)", {managed, menu}, 0},
      {"empty", {}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(covering_window(c.stack, kOurs), c.covering) << c.name;
}

TEST(RaisePacer, AWindowThatWinsRightAfterEachRaiseIsAnsweredEverMoreSlowly) {
  RaisePacer p;
  EXPECT_EQ(p.wait(5000), 0) << "the first raise waits for nothing";
  std::int64_t now = 5000;
  // The arguments are when the window was covered, which window did it, and when it was raised
  // again.
  p.raised(now, 1, now);
  EXPECT_EQ(p.wait(now + 1), RaisePacer::kFrameMs - 1) << "at most one raise a frame";
  EXPECT_EQ(p.wait(now + RaisePacer::kFrameMs), 0);
  // Window 1 covers ours again 1 ms after each raise: the waits double up to the cap.
  std::vector<std::int64_t> waits;
  // Each round is covered 1 ms after the last raise and raises again as soon as the pacer permits.
  // The recorded value is the full wait following that raise: 32 ms after the first round,
  // doubling to 1024 in the sixth and staying there.
  for (int i = 0; i < 9; ++i) {
    const auto covered = now + 1;
    now = covered + p.wait(covered);
    p.raised(covered, 1, now);
    waits.push_back(p.wait(now));
  }
  EXPECT_EQ(waits, (std::vector<std::int64_t>{32, 64, 128, 256, 512, 1024, 1024, 1024, 1024}));

  struct Case {
    const char* name;
    std::int64_t covered_after;  // ms after the last raise
    std::uint64_t winner;
    std::int64_t wait;  // before the next raise, right after this one
  };
  const Case cases[] = {
      {"another window: no fight", 1, 2, RaisePacer::kFrameMs},
      {"covered long after the raise: no fight", RaisePacer::kFightMs + 1, 1, RaisePacer::kFrameMs},
  };
  for (const auto& c : cases) {
    // A copy, so each case starts from the capped 1024 ms wait and shows that a single event of
    // another kind ends the streak and drops the wait to one frame.
    RaisePacer q = p;
    const auto covered = now + c.covered_after;
    q.raised(covered, c.winner, covered);
    EXPECT_EQ(q.streak(), 0u) << c.name;
    EXPECT_EQ(q.wait(covered), c.wait) << c.name;
  }
}

TEST(KeepInside, MovedIntoTheNearestWorkAreaByTheLeastDistance) {
  // A 1280 x 776 work area (a 24 px panel at the top) and a second monitor to its right.
  const std::vector<Area> areas = {{0, 24, 1280, 776}, {1280, 0, 1920, 1080}};
  struct Case {
    const char* name;
    int x, y, w, h;
    std::pair<int, int> want;
  };
  // For a 430 x 520 window the first area allows x from 0 to 850 and y from 24 to 280; the second
  // allows x up to 1280 + 1920 - 430 = 2770. At x 1200 the first area is 350 px away and the
  // second 80, so it lands on 1280.
  const Case cases[] = {
      {"inside stays", 826, 256, 430, 520, {826, 256}},
      {"above and left of every screen", -249, -411, 430, 520, {0, 24}},
      {"under the panel", 100, 0, 430, 520, {100, 24}},
      {"past the bottom", 700, 700, 430, 520, {700, 280}},
      {"past the right of the last monitor", 3000, 100, 430, 520, {2770, 100}},
      {"on the second monitor's right edge", 3100, 500, 430, 520, {2770, 500}},
      {"across both: the nearer one", 1200, 100, 430, 520, {1280, 100}},
      {"larger than the area: its top-left", 10, 10, 1400, 900, {0, 24}},
  };
  for (const auto& c : cases) EXPECT_EQ(keep_inside(areas, c.x, c.y, c.w, c.h), c.want) << c.name;
  // Without any area the position comes back unchanged.
  EXPECT_EQ(keep_inside({}, -5, -6, 10, 10), std::make_pair(-5, -6));
}

TEST(PlaceOnScreens, TheTopMayStayAboveWhileTheBottomShowsElseBroughtIntoTheWorkArea) {
  // A 1280 x 800 monitor with a 24 px panel at the top, and a second monitor to its right.
  const std::vector<Area> monitors = {{0, 0, 1280, 800}, {1280, 0, 1920, 1080}};
  // Monitors decide whether the window is shown well enough to stay; work areas decide where it
  // goes if not.
  const std::vector<Area> areas = {{0, 24, 1280, 776}, {1280, 0, 1920, 1080}};
  struct Case {
    const char* name;
    int x, y;
    std::pair<int, int> want;
  };
  // At y -44 the bottom edge is at 476, on the monitor, so the height is kept, and from x 1000
  // only the side is corrected to 850. At y -600 the bottom edge is at -80, so nothing shows and y
  // becomes 24. At x -430 the right edge is exactly 0, which shares no pixel with the monitor, so
  // the window is moved in.
  const Case cases[] = {
      {"inside stays", 826, 256, {826, 256}},
      {"top above the monitor's top stays", 826, -44, {826, -44}},
      {"under the panel stays", 100, 0, {100, 0}},
      {"past the bottom: brought in", 700, 700, {700, 280}},
      {"across both monitors: onto the nearer", 1200, 100, {1280, 100}},
      {"top above, past the right: only moved left", 1000, -44, {850, -44}},
      {"wholly above every monitor: into the nearest area", 100, -600, {100, 24}},
      {"wholly left of every monitor", -500, 300, {0, 280}},
      {"wholly past the last monitor's right", 3300, 100, {2770, 100}},
      {"touching the edge only is not shown", -430, 300, {0, 280}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(place_on_screens(monitors, areas, c.x, c.y, 430, 520), c.want) << c.name;
  // With no monitors known, even a far-off position is left alone.
  EXPECT_EQ(place_on_screens({}, {}, -5000, -6, 10, 10), std::make_pair(-5000, -6));
}

}  // namespace
}  // namespace kavo::platform::gtk
