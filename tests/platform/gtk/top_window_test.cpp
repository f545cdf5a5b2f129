// The rules of the window kept over everything: when it must be raised again, and where a
// position off the work areas is moved.
#include "platform/gtk/top_window.hpp"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace kavo::platform::gtk {
namespace {

TEST(MustRaise, OnlyAViewableManagedWindowAboveCounts) {
  constexpr std::uint64_t kOurs = 7;
  const StackedWindow ours{kOurs, true, true};
  const StackedWindow managed{1, false, true}, hidden_managed{2, false, false}, menu{3, true, true};
  struct Case {
    const char* name;
    std::vector<StackedWindow> stack;  // bottom to top
    bool raise;
  };
  const Case cases[] = {
      {"on top", {managed, ours}, false},
      {"a managed window raised above", {ours, managed}, true},
      {"a managed window above but unmapped", {ours, hidden_managed}, false},
      {"a menu or a screen locker above", {ours, menu}, false},
      {"a menu, then a managed window", {ours, menu, managed}, true},
      {"not in the stack (unmapped, gone)", {managed, menu}, false},
      {"empty", {}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(must_raise(c.stack, kOurs), c.raise) << c.name;
}

TEST(KeepInside, MovedIntoTheNearestWorkAreaByTheLeastDistance) {
  // A 1280 x 776 work area (a 24 px panel at the top) and a second monitor to its right.
  const std::vector<Area> areas = {{0, 24, 1280, 776}, {1280, 0, 1920, 1080}};
  struct Case {
    const char* name;
    int x, y, w, h;
    std::pair<int, int> want;
  };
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
  EXPECT_EQ(keep_inside({}, -5, -6, 10, 10), std::make_pair(-5, -6));
}

}  // namespace
}  // namespace kavo::platform::gtk
