// A window that lies over everything, fullscreen windows included, and never takes the
// keyboard focus. On X11 a managed window kept above still goes under a focused
// fullscreen window (openbox, fluxbox, icewm), and the window manager decides its place
// and focus; so it is an override-redirect window: no manager touches it, we place it,
// keep it inside a monitor's work area (a manager would) and raise it again whenever the
// manager stacks one of its windows above it.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <vector>

namespace kavo::platform::gtk {

// One child of the root window, in stacking order.
struct StackedWindow {
  std::uint64_t id = 0;
  bool override_redirect = false;
  bool viewable = false;
};

// Whether `ours` must be raised: a viewable managed window lies above it. Override-redirect
// windows above it (menus, tooltips, a screen locker) stay above.
bool must_raise(const std::vector<StackedWindow>& bottom_to_top, std::uint64_t ours);

struct Area {
  int x = 0, y = 0, width = 0, height = 0;
};

// The top-left corner that keeps a w × h window at (x, y) inside the work area nearest to
// its centre (the one holding it, else the closest; on a tie the first): moved in by the
// least distance; a
// window larger than the area keeps its top-left corner at the area's. Unchanged without
// areas.
std::pair<int, int> keep_inside(const std::vector<Area>& work_areas, int x, int y, int w, int h);

// The bottom-right corner of the primary monitor's work area, `margin` in (logical px).
std::pair<int, int> bottom_right_of_work_area(GdkDisplay* display, int w, int h, int margin);

// The work areas of the display's monitors (logical px).
std::vector<Area> work_areas(GdkDisplay* display);

// Raises `window` (override-redirect, realised) now and whenever the window manager puts
// one of its windows above it, for as long as `keeping` says so. UI thread only.
void keep_on_top(GtkWindow* window, const bool* keeping);

}  // namespace kavo::platform::gtk
