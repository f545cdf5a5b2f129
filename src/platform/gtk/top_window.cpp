#include "platform/gtk/top_window.hpp"

#include <gdk/gdkx.h>
#include <X11/Xatom.h>

#include <algorithm>
#include <limits>

#include "util/diag.hpp"

namespace kavo::platform::gtk {

namespace {

struct Keeper {
  GtkWindow* window;
  const bool* keeping;
  unsigned pending = 0;         // source of the next check
  std::int64_t covered_at = 0;  // when the event that asked for it came
  RaisePacer pacer;
  Atom wm_check = None;  // the root's property a window manager announces itself with
};

std::int64_t now_ms() { return g_get_monotonic_time() / 1000; }

// A client of the window manager (WM_STATE) is `w` or lies within a few levels below it.
bool holds_client(Display* d, ::Window w, Atom wm_state, int depth = 0) {
  Atom type = 0;
  int format = 0;
  unsigned long n = 0, left = 0;
  unsigned char* data = nullptr;
  const bool has = XGetWindowProperty(d, w, wm_state, 0, 1, False, AnyPropertyType, &type, &format, &n, &left,
                                      &data) == Success &&
                   type != None;
  if (data) XFree(data);
  if (has) return true;
  if (depth >= 3) return false;
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  bool found = false;
  if (XQueryTree(d, w, &root, &parent, &children, &count))
    for (unsigned i = 0; i < count && !found; ++i) found = holds_client(d, children[i], wm_state, depth + 1);
  if (children) XFree(children);
  return found;
}

::Window xid_of(GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  return gdk && GDK_IS_X11_WINDOW(gdk) ? GDK_WINDOW_XID(gdk) : 0;
}

// Reads the root's children from ours up and raises ours when a managed one covers it.
void raise_if_covered(Keeper& k) {
  const ::Window ours = xid_of(k.window);
  if (!ours || !*k.keeping || !gtk_widget_get_mapped(GTK_WIDGET(k.window))) return;
  Display* d = GDK_WINDOW_XDISPLAY(gtk_widget_get_window(GTK_WIDGET(k.window)));
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  gdk_x11_display_error_trap_push(gdk_display_get_default());
  if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) {
    std::vector<StackedWindow> stack;
    bool above = false;
    const Atom wm_state = XInternAtom(d, "WM_STATE", False);
    for (unsigned i = 0; i < n; ++i) {
      if (children[i] == ours) above = true;
      if (!above) continue;  // only what lies above ours matters
      XWindowAttributes a{};
      if (children[i] != ours && !XGetWindowAttributes(d, children[i], &a)) continue;
      const bool redirected = children[i] != ours && a.override_redirect != 0;
      const bool viewable = children[i] == ours || a.map_state == IsViewable;
      stack.push_back(
          {children[i], redirected, viewable, redirected && viewable && holds_client(d, children[i], wm_state)});
    }
    if (children) XFree(children);
    if (const auto winner = covering_window(stack, ours)) {
      gdk_window_raise(gtk_widget_get_window(GTK_WIDGET(k.window)));
      k.pacer.raised(k.covered_at, winner, now_ms());
    }
  }
  gdk_x11_display_error_trap_pop_ignored(gdk_display_get_default());
}

gboolean check_now(gpointer data) {
  auto& k = *static_cast<Keeper*>(data);
  k.pending = 0;
  raise_if_covered(k);
  return G_SOURCE_REMOVE;
}

void check_soon(Keeper& k) {
  if (k.pending) return;
  const auto now = now_ms();
  k.covered_at = now;
  if (const auto wait = k.pacer.wait(now); wait > 0)
    k.pending = g_timeout_add_full(G_PRIORITY_HIGH_IDLE, static_cast<unsigned>(wait), check_now, &k, nullptr);
  else
    k.pending = g_idle_add_full(G_PRIORITY_HIGH_IDLE, check_now, &k, nullptr);
}

// Another window manager took over: it may have unmapped ours or stacked its frames over it.
void reassert(Keeper& k) {
  GtkWidget* widget = GTK_WIDGET(k.window);
  GdkWindow* gdk = gtk_widget_get_window(widget);
  if (!gdk || !*k.keeping || !gtk_widget_get_visible(widget)) return;
  Display* d = GDK_WINDOW_XDISPLAY(gdk);
  XWindowAttributes a{};
  gdk_x11_display_error_trap_push(gdk_display_get_default());
  const bool viewable = XGetWindowAttributes(d, GDK_WINDOW_XID(gdk), &a) && a.map_state == IsViewable;
  gdk_x11_display_error_trap_pop_ignored(gdk_display_get_default());
  util::diag(viewable ? "[shell] another window manager: the window kept on top is raised again"
                      : "[shell] another window manager: the window kept on top is shown again");
  if (!viewable) XMapRaised(d, GDK_WINDOW_XID(gdk));
  k.pacer = RaisePacer{};
  check_soon(k);
}

// Stacking changes of the root's children (a window mapped, raised or restacked; a
// manager's frames may be override-redirect too), and a new window manager.
GdkFilterReturn on_root_event(GdkXEvent* xevent, GdkEvent*, gpointer data) {
  auto& k = *static_cast<Keeper*>(data);
  const auto& ev = *static_cast<XEvent*>(xevent);
  const ::Window ours = xid_of(k.window);
  switch (ev.type) {
    case MapNotify:
      if (ev.xmap.window != ours) check_soon(k);
      break;
    case ConfigureNotify:
      if (ev.xconfigure.window != ours) check_soon(k);
      break;
    case CirculateNotify:
      check_soon(k);
      break;
    case PropertyNotify:
      if (ev.xproperty.atom == k.wm_check) reassert(k);
      break;
    default:
      break;
  }
  return GDK_FILTER_CONTINUE;
}

gboolean on_map(GtkWidget*, GdkEvent*, gpointer data) {
  check_soon(*static_cast<Keeper*>(data));
  return FALSE;
}

void forget(gpointer data, GObject*) {
  auto* k = static_cast<Keeper*>(data);
  gdk_window_remove_filter(gdk_get_default_root_window(), on_root_event, k);
  if (k->pending) g_source_remove(k->pending);
  delete k;
}

std::int64_t squared_distance(int ax, int ay, int bx, int by) {
  const std::int64_t dx = static_cast<std::int64_t>(ax) - bx, dy = static_cast<std::int64_t>(ay) - by;
  return dx * dx + dy * dy;
}

}  // namespace

std::uint64_t covering_window(const std::vector<StackedWindow>& bottom_to_top, std::uint64_t ours) {
  const auto it = std::find_if(bottom_to_top.begin(), bottom_to_top.end(),
                               [&](const StackedWindow& w) { return w.id == ours; });
  if (it == bottom_to_top.end()) return 0;
  for (auto top = bottom_to_top.rbegin(); top.base() != std::next(it); ++top)
    if (top->viewable && (!top->override_redirect || top->holds_client)) return top->id;
  return 0;
}

std::int64_t RaisePacer::wait(std::int64_t now) const {
  if (!raised_once_) return 0;
  const std::int64_t gap = std::min(kMaxWaitMs, kFrameMs << std::min(streak_, 6u));
  return std::max<std::int64_t>(0, last_raise_ + gap - now);
}

void RaisePacer::raised(std::int64_t covered_at, std::uint64_t winner, std::int64_t now) {
  const bool fighting = raised_once_ && winner == last_winner_ && covered_at - last_raise_ <= kFightMs;
  streak_ = fighting ? streak_ + 1 : 0;
  raised_once_ = true;
  last_raise_ = now;
  last_winner_ = winner;
}

std::pair<int, int> keep_inside(const std::vector<Area>& work_areas, int x, int y, int w, int h) {
  if (work_areas.empty()) return {x, y};
  const Area* best = nullptr;
  std::int64_t best_d = std::numeric_limits<std::int64_t>::max();
  const int cx = x + w / 2, cy = y + h / 2;
  for (const auto& a : work_areas) {
    // From the window's centre to the nearest point of the area (0 inside it).
    const int px = std::clamp(cx, a.x, a.x + std::max(0, a.width - 1));
    const int py = std::clamp(cy, a.y, a.y + std::max(0, a.height - 1));
    const auto d = squared_distance(cx, cy, px, py);
    if (d < best_d) best = &a, best_d = d;
  }
  const auto fit = [](int p, int size, int start, int length) {
    return std::max(start, std::min(p, start + length - size));
  };
  return {fit(x, w, best->x, best->width), fit(y, h, best->y, best->height)};
}

std::pair<int, int> place_on_screens(const std::vector<Area>& monitors, const std::vector<Area>& work_areas, int x,
                                     int y, int w, int h) {
  if (monitors.empty()) return {x, y};
  const auto [kx, ky] = keep_inside(work_areas.empty() ? monitors : work_areas, x, y, w, h);
  const bool bottom_shows = std::any_of(monitors.begin(), monitors.end(), [&](const Area& m) {
    return kx < m.x + m.width && m.x < kx + w && m.y < y + h && y + h <= m.y + m.height;
  });
  return {kx, y < ky && bottom_shows ? y : ky};
}

namespace {

std::vector<Area> monitor_rects(GdkDisplay* display, void (*rect_of)(GdkMonitor*, GdkRectangle*)) {
  std::vector<Area> out;
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkRectangle r{};
    rect_of(gdk_display_get_monitor(display, i), &r);
    out.push_back({r.x, r.y, r.width, r.height});
  }
  return out;
}

}  // namespace

std::vector<Area> monitor_areas(GdkDisplay* display) { return monitor_rects(display, gdk_monitor_get_geometry); }

std::vector<Area> work_areas(GdkDisplay* display) { return monitor_rects(display, gdk_monitor_get_workarea); }

std::pair<int, int> bottom_right_of_work_area(GdkDisplay* display, int w, int h, int margin) {
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return {0, 0};
  GdkRectangle r{};
  gdk_monitor_get_workarea(monitor, &r);
  return {r.x + r.width - w - margin, r.y + r.height - h - margin};
}

void keep_on_top(GtkWindow* window, const bool* keeping) {
  auto* k = new Keeper{window, keeping};
  GdkWindow* root = gdk_get_default_root_window();
  if (GDK_IS_X11_WINDOW(root))
    k->wm_check = gdk_x11_get_xatom_by_name_for_display(gdk_window_get_display(root), "_NET_SUPPORTING_WM_CHECK");
  gdk_window_set_events(root, static_cast<GdkEventMask>(gdk_window_get_events(root) | GDK_SUBSTRUCTURE_MASK |
                                                        GDK_PROPERTY_CHANGE_MASK));
  gdk_window_add_filter(root, on_root_event, k);
  g_signal_connect(window, "map-event", G_CALLBACK(on_map), k);
  g_object_weak_ref(G_OBJECT(window), forget, k);
  check_soon(*k);
}

namespace {

void say_no_shadow(GtkWidget* widget, gpointer) {
  GdkWindow* gdk = gtk_widget_get_window(widget);
  if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return;
  Display* d = GDK_WINDOW_XDISPLAY(gdk);
  const long none = 0;
  XChangeProperty(d, GDK_WINDOW_XID(gdk), XInternAtom(d, "_COMPTON_SHADOW", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(&none), 1);
}

gboolean map_again(GtkWidget* widget, GdkEvent*, gpointer) {
  g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(map_again), nullptr);
  if (GdkWindow* gdk = gtk_widget_get_window(widget); gdk && GDK_IS_X11_WINDOW(gdk)) {
    gdk_window_hide(gdk);
    gdk_window_show(gdk);
  }
  return FALSE;
}

}  // namespace

void cast_no_shadow(GtkWindow* window) {
  if (gtk_widget_get_realized(GTK_WIDGET(window))) say_no_shadow(GTK_WIDGET(window), nullptr);
  g_signal_connect_after(window, "realize", G_CALLBACK(say_no_shadow), nullptr);
  g_signal_connect(window, "map-event", G_CALLBACK(map_again), nullptr);
}

}  // namespace kavo::platform::gtk
