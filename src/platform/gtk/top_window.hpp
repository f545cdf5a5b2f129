// A window that lies over everything, fullscreen windows included, and never takes the
// keyboard focus. On X11 a managed window kept above still goes under a focused
// fullscreen window (openbox, fluxbox, icewm), and the window manager decides its place
// and focus; so it is an override-redirect window: no manager touches it, we place it,
// keep it inside a monitor's work area (a manager would; its top may lie above one) and
// raise it again whenever a managed window is stacked above it.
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
  bool holds_client = false;  // a manager's frame around a client (WM_STATE below it)
};

// The topmost viewable managed window above `ours`, 0 when none: ours must be raised over
// it. Override-redirect windows above it (menus, tooltips, a screen locker) stay above,
// unless they are a manager's frames around clients (icewm's are override-redirect).
std::uint64_t covering_window(const std::vector<StackedWindow>& bottom_to_top, std::uint64_t ours);

// When to raise again. At most one raise a frame; while one window covers ours again
// right after each raise (it raises itself on every restack), the wait doubles up to
// kMaxWaitMs, so the two do not take turns as fast as the server allows. Times in ms.
class RaisePacer {
public:
  static constexpr std::int64_t kFrameMs = 16;
  static constexpr std::int64_t kMaxWaitMs = 1024;
  // Covered again within this time of a raise, by the same window: it is fighting.
  static constexpr std::int64_t kFightMs = 250;

  // A raise is wanted: the ms to wait before it, from `now`.
  std::int64_t wait(std::int64_t now) const;
  // `covered_at`: when the covering was first seen; `winner`: the window that covered
  // ours; `now`: the time of the raise.
  void raised(std::int64_t covered_at, std::uint64_t winner, std::int64_t now);
  unsigned streak() const { return streak_; }

private:
  std::int64_t last_raise_ = 0;
  bool raised_once_ = false;
  std::uint64_t last_winner_ = 0;
  unsigned streak_ = 0;  // raises in a row lost to the same window
};

struct Area {
  int x = 0, y = 0, width = 0, height = 0;
};

// The top-left corner that keeps a w × h window at (x, y) inside the work area nearest to
// its centre (the one holding it, else the closest; on a tie the first): moved in by the
// least distance; a
// window larger than the area keeps its top-left corner at the area's. Unchanged without
// areas.
std::pair<int, int> keep_inside(const std::vector<Area>& work_areas, int x, int y, int w, int h);

// Where a w × h window asked to go to (x, y) is put: inside the nearest work area
// (keep_inside), except that its top may stay above the area's top, even above the
// monitor's, while its bottom edge lies within a monitor. Unchanged without monitors.
std::pair<int, int> place_on_screens(const std::vector<Area>& monitors, const std::vector<Area>& work_areas, int x,
                                     int y, int w, int h);

// The bottom-right corner of the primary monitor's work area, `margin` in (logical px).
std::pair<int, int> bottom_right_of_work_area(GdkDisplay* display, int w, int h, int margin);

// The work areas and the full rectangles of the display's monitors (logical px).
std::vector<Area> work_areas(GdkDisplay* display);
std::vector<Area> monitor_areas(GdkDisplay* display);

// Raises `window` (override-redirect, realised) now and whenever the window manager puts
// one of its windows above it, for as long as `keeping` says so; when another window
// manager takes over, maps it again if it should show. UI thread only.
void keep_on_top(GtkWindow* window, const bool* keeping);

// Compositing managers draw no shadow for `window` (override-redirect, transparent): it
// says so to those that read it (_COMPTON_SHADOW 0, picom and compton) before it is first
// mapped, and it is unmapped and mapped again once after its first map, since xcompmgr -c
// keeps a shadow for good that it made for a window moved or restacked before that map
// (it learns the window's alpha at a map only), and GTK moves a new window before mapping
// it. UI thread only.
void cast_no_shadow(GtkWindow* window);

}  // namespace kavo::platform::gtk
