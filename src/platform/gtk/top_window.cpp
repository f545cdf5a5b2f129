#include "platform/gtk/top_window.hpp"

#include <gdk/gdkx.h>

#include <algorithm>
#include <limits>

namespace kavo::platform::gtk {

namespace {

struct Keeper {
  GtkWindow* window;
  const bool* keeping;
  unsigned pending = 0;  // idle source of the next check
};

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
    for (unsigned i = 0; i < n; ++i) {
      if (children[i] == ours) above = true;
      if (!above) continue;  // only what lies above ours matters
      XWindowAttributes a{};
      if (children[i] != ours && !XGetWindowAttributes(d, children[i], &a)) continue;
      stack.push_back({children[i], children[i] != ours && a.override_redirect != 0,
                       children[i] == ours || a.map_state == IsViewable});
    }
    if (children) XFree(children);
    if (must_raise(stack, ours)) gdk_window_raise(gtk_widget_get_window(GTK_WIDGET(k.window)));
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
  if (!k.pending) k.pending = g_idle_add_full(G_PRIORITY_HIGH_IDLE, check_now, &k, nullptr);
}

// Stacking changes of the root's children: a managed window mapped, raised or restacked.
GdkFilterReturn on_root_event(GdkXEvent* xevent, GdkEvent*, gpointer data) {
  auto& k = *static_cast<Keeper*>(data);
  const auto& ev = *static_cast<XEvent*>(xevent);
  const ::Window ours = xid_of(k.window);
  switch (ev.type) {
    case MapNotify:
      if (ev.xmap.window != ours && !ev.xmap.override_redirect) check_soon(k);
      break;
    case ConfigureNotify:
      if (ev.xconfigure.window != ours && !ev.xconfigure.override_redirect) check_soon(k);
      break;
    case CirculateNotify:
      check_soon(k);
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

bool must_raise(const std::vector<StackedWindow>& bottom_to_top, std::uint64_t ours) {
  const auto it = std::find_if(bottom_to_top.begin(), bottom_to_top.end(),
                               [&](const StackedWindow& w) { return w.id == ours; });
  if (it == bottom_to_top.end()) return false;
  return std::any_of(std::next(it), bottom_to_top.end(),
                     [](const StackedWindow& w) { return w.viewable && !w.override_redirect; });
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

std::vector<Area> work_areas(GdkDisplay* display) {
  std::vector<Area> out;
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkRectangle r{};
    gdk_monitor_get_workarea(gdk_display_get_monitor(display, i), &r);
    out.push_back({r.x, r.y, r.width, r.height});
  }
  return out;
}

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
  gdk_window_set_events(root, static_cast<GdkEventMask>(gdk_window_get_events(root) | GDK_SUBSTRUCTURE_MASK));
  gdk_window_add_filter(root, on_root_event, k);
  g_signal_connect(window, "map-event", G_CALLBACK(on_map), k);
  g_object_weak_ref(G_OBJECT(window), forget, k);
  check_soon(*k);
}

}  // namespace kavo::platform::gtk
