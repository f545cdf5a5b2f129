/*
 * Carries out window operations against GTK 3 and WebKitGTK, and answers in device pixels while
 * GTK works in application pixels, so sizes and positions pass through the scale factor on the way
 * in and out. Calls that reach the native window go through on_ui, which moves the work to the UI
 * thread and answers an error once detach has cleared the window. The web view may be missing at
 * first and is then built on first need by ensure_view. Messages for the page are collected and
 * handed over in batches by whichever of two main loop sources fires first. Popup windows, which
 * no window manager handles, take separate paths for placing, stacking, icons and dragging, and
 * share the drag state between a timer and the button release.
 */
#include "platform/gtk/gtk_window.hpp"

#include <gdk/gdkx.h>
#undef Status  // Xlib's macro would hide shell::Status

#include <cmath>
#include <tuple>

#include "platform/gtk/bridge_script.hpp"
#include "platform/gtk/top_window.hpp"
#include "platform/shell/bridge_protocol.hpp"
#include "util/cat.hpp"

namespace kavo::platform::gtk {

using namespace shell;  // the bridge rules

using util::cat;

namespace {

constexpr unsigned kDragPollMs = 30;
constexpr unsigned kOwnMovePollMs = 10;  // our own moves follow the pointer at this pace

// GDK gives the geometry in application pixels, so position and size are multiplied by the
// monitor's scale: 1280x720 at scale 2 is reported as 2560x1440. A monitor without a model name is
// named by its index, such as "monitor-0".
Monitor to_monitor(GdkMonitor* monitor, int index, bool primary) {
  GdkRectangle geometry{};
  gdk_monitor_get_geometry(monitor, &geometry);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  Monitor m;
  m.name = model && *model ? model : cat("monitor-", index);
  m.position = {geometry.x * scale, geometry.y * scale};
  m.size = {static_cast<std::uint32_t>(geometry.width * scale), static_cast<std::uint32_t>(geometry.height * scale)};
  m.scale_factor = scale;
  m.primary = primary;
  return m;
}

// Searches the display's list because to_monitor needs the index for its fallback name. A null
// monitor, or one that is no longer listed, gives an empty result.
std::optional<Monitor> monitor_of(GdkDisplay* display, GdkMonitor* wanted) {
  if (!wanted) return std::nullopt;
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  const int n = gdk_display_get_n_monitors(display);
  for (int i = 0; i < n; ++i)
    if (gdk_display_get_monitor(display, i) == wanted) return to_monitor(wanted, i, wanted == primary);
  return std::nullopt;
}

}  // namespace

std::vector<Monitor> display_monitors() {
  std::vector<Monitor> out;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return out;
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  const int n = gdk_display_get_n_monitors(display);
  for (int i = 0; i < n; ++i) {
    GdkMonitor* m = gdk_display_get_monitor(display, i);
    // When GDK names no primary monitor the first one is marked instead, so primary_monitor still
    // finds one in a non-empty list.
    out.push_back(to_monitor(m, i, m == primary || (!primary && i == 0)));
  }
  return out;
}

// Asks the X server directly, so on any other GDK backend the answer is an error. The result is
// relative to the root window and must not be multiplied by the scale again.
std::expected<Position, std::string> pointer_position() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return std::unexpected(std::string("no X11 display"));
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  ::Window root = 0, child = 0;
  int root_x = 0, root_y = 0, x_in = 0, y_in = 0;
  unsigned mask = 0;
  // X11 coordinates are device pixels already.
  if (!XQueryPointer(x, DefaultRootWindow(x), &root, &child, &root_x, &root_y, &x_in, &y_in, &mask))
    return std::unexpected(std::string("the pointer is on another screen"));
  return Position{root_x, root_y};
}

// No native window exists yet: until attach is called, on_ui answers that the window is closed.
GtkShellWindow::GtkShellWindow(std::string label, PageKind kind, std::string token, std::shared_ptr<UiThread> ui)
    : label_(std::move(label)), kind_(kind), token_(std::move(token)), ui_(std::move(ui)) {}

// The view may be null here; ensure_view then creates it through make_view_ when something first
// needs it.
void GtkShellWindow::attach(GtkWindow* window, WebKitWebView* view) {
  window_ = window;
  view_ = view;
}

// From here on, on_ui refuses work because window_ is null. The page message sources hold a bare
// pointer to this object, so they have to be removed as well. A running drag poll is left to stop
// itself at its next tick.
void GtkShellWindow::detach() {
  window_ = nullptr;
  view_ = nullptr;
  make_view_ = nullptr;
  subscriptions_.clear();
  drop_page_messages();
}

// Runs on the calling thread, without on_ui. Messages that arrive while there is no view are
// dropped. Only the first message of a batch arms the two sources; later ones just join the queue
// until a flush resets the ids.
void GtkShellWindow::queue_page_message(std::string message) {
  if (!view_) return;
  page_messages_.push_back(std::move(message));
  if (page_flush_) return;
  // Below redraw priority: the window paints before a batch is handed over.
  page_flush_ = g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, &GtkShellWindow::flush_page_messages, this, nullptr);
  // An idle source can starve while the loop stays busy with more urgent work. This timeout runs
  // at default priority and so bounds how long a batch waits.
  page_deadline_ = g_timeout_add_full(G_PRIORITY_DEFAULT, kPageMessageDeadlineMs, &GtkShellWindow::flush_page_messages,
                                      this, nullptr);
}

// The ids must go back to zero, since queue_page_message takes a non-zero page_flush_ to mean that
// a flush is already on its way.
void GtkShellWindow::drop_page_messages() {
  page_messages_.clear();
  if (page_flush_) g_source_remove(page_flush_);
  if (page_deadline_) g_source_remove(page_deadline_);
  page_flush_ = 0;
  page_deadline_ = 0;
}

int GtkShellWindow::flush_page_messages(void* self) {
  static_cast<GtkShellWindow*>(self)->flush_page_messages();
  return G_SOURCE_REMOVE;
}

void GtkShellWindow::flush_page_messages() {
  // Whichever source fired is removed by its G_SOURCE_REMOVE; the other one here.
  const auto running = g_main_current_source() ? g_source_get_id(g_main_current_source()) : 0u;
  // Both ids are cleared before anything is delivered, so the next queued message arms a fresh
  // pair.
  for (auto* id : {&page_flush_, &page_deadline_}) {
    if (*id && *id != running) g_source_remove(*id);
    *id = 0;
  }
  // A moved-from vector has no guaranteed content, hence the explicit clear.
  auto messages = std::move(page_messages_);
  page_messages_.clear();
  if (!view_ || messages.empty()) return;
  // The batch travels as a named argument of the function, not as part of its source text, so it
  // needs no escaping for JavaScript.
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  g_variant_dict_insert_value(&args, "messages", g_variant_new_string(message_batch(messages).c_str()));
  const auto body = delivery_body();
  // No completion callback is given, so a script error in the page is not reported back here.
  webkit_web_view_call_async_javascript_function(view_, body.data(), static_cast<gssize>(body.size()),
                                                 g_variant_dict_end(&args), nullptr, nullptr, nullptr, nullptr,
                                                 nullptr);
}

// The factory is taken out of the member before it is called, so it runs once even if building the
// view leads back here. The result is null when there is neither a view nor a factory, and callers
// that need a view must check for that.
WebKitWebView* GtkShellWindow::ensure_view() {
  if (!view_ && make_view_) {
    auto make = std::move(make_view_);
    make_view_ = nullptr;
    view_ = make();
  }
  return view_;
}

// The closed check runs inside the UI thread call, not before it, because the window may be
// detached while the call is waiting. The callable must return a std::expected with a string
// error, so that the closed error fits its return type.
template <class F>
auto GtkShellWindow::on_ui(F fn) -> std::invoke_result_t<F&> {
  return ui_->call([this, fn = std::move(fn)]() mutable -> std::invoke_result_t<F&> {
    if (!window_) return std::unexpected(cat("window ", label_, " is closed"));
    return fn();
  });
}

std::unexpected<std::string> GtkShellWindow::no_view() const {
  return std::unexpected(cat("window ", label_, " has no web view"));
}

// Device pixels per application pixel, the factor used in this class's conversions. It is 1
// without a window, so dividing by it is still valid.
int GtkShellWindow::scale() const { return window_ ? gtk_widget_get_scale_factor(GTK_WIDGET(window_)) : 1; }

Status GtkShellWindow::show() {
  return on_ui([this]() -> Status {
    // The view is made first so that the window does not appear without its page. A missing view
    // is not an error here.
    ensure_view();
    gtk_widget_show(GTK_WIDGET(window_));
    return {};
  });
}

Status GtkShellWindow::hide() {
  return on_ui([this]() -> Status {
    gtk_widget_hide(GTK_WIDGET(window_));
    return {};
  });
}

Status GtkShellWindow::close() {
  return on_ui([this]() -> Status {
    // Runs the delete-event path, so the close request is reported like a user's.
    // GTK ignores the request for a window without a native window (never shown).
    gtk_widget_realize(GTK_WIDGET(window_));
    gtk_window_close(window_);
    return {};
  });
}

Status GtkShellWindow::set_focus() {
  return on_ui([this]() -> Status {
    // Undoes an earlier setting that kept the window from taking focus, and leaves it undone
    // afterwards.
    gtk_window_set_accept_focus(window_, TRUE);
    // Focus only: a hidden or minimised window stays as it is (unminimize/show do that).
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
    if (!gdk || !gtk_widget_get_visible(GTK_WIDGET(window_)) ||
        (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) != 0)
      return {};
    gdk_window_focus(gdk, gtk_get_current_event_time());
    return {};
  });
}

Status GtkShellWindow::unminimize() {
  return on_ui([this]() -> Status {
    gtk_window_deiconify(window_);
    return {};
  });
}

std::expected<bool, std::string> GtkShellWindow::is_visible() {
  return on_ui([this]() -> std::expected<bool, std::string> { return gtk_widget_get_visible(GTK_WIDGET(window_)); });
}

std::expected<bool, std::string> GtkShellWindow::is_minimized() {
  return on_ui([this]() -> std::expected<bool, std::string> {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
    // A window that is not realised has no GDK state and counts as not minimised.
    return gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) != 0;
  });
}

std::expected<bool, std::string> GtkShellWindow::is_maximized() {
  return on_ui([this]() -> std::expected<bool, std::string> { return gtk_window_is_maximized(window_); });
}

std::expected<bool, std::string> GtkShellWindow::is_focused() {
  return on_ui([this]() -> std::expected<bool, std::string> { return gtk_window_has_toplevel_focus(window_); });
}

std::expected<bool, std::string> GtkShellWindow::is_decorated() {
  return on_ui([this]() -> std::expected<bool, std::string> { return gtk_window_get_decorated(window_); });
}

std::expected<bool, std::string> GtkShellWindow::is_resizable() {
  return on_ui([this]() -> std::expected<bool, std::string> { return gtk_window_get_resizable(window_); });
}

std::expected<bool, std::string> GtkShellWindow::is_always_on_top() {
  return on_ui([this]() -> std::expected<bool, std::string> {
    // The window manager keeps no "above" state for a popup, so the answer is the flag stored by
    // set_always_on_top.
    if (override_redirect()) return kept_on_top_;
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
    return gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ABOVE) != 0;
  });
}

std::expected<std::string, std::string> GtkShellWindow::title() {
  return on_ui([this]() -> std::expected<std::string, std::string> {
    const char* t = gtk_window_get_title(window_);
    return std::string(t ? t : "");
  });
}

Status GtkShellWindow::toggle_maximize() {
  return on_ui([this]() -> Status {
    if (gtk_window_is_maximized(window_))
      gtk_window_unmaximize(window_);
    else
      gtk_window_maximize(window_);
    return {};
  });
}

// Frame extents include the window manager's decorations. Before the window is realised there is
// no frame to measure, so GTK's own position and size stand in. Must run on the UI thread with a
// window present. Negative sizes are raised to 0 before the unsigned cast, which would otherwise
// turn them into huge values.
std::pair<Position, Size> GtkShellWindow::outer_frame() const {
  const int s = scale();
  int x = 0, y = 0, w = 0, h = 0;
  if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_))) {
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gdk, &frame);
    x = frame.x, y = frame.y, w = frame.width, h = frame.height;
  } else {
    gtk_window_get_position(window_, &x, &y);
    gtk_window_get_size(window_, &w, &h);
  }
  return {Position{x * s, y * s},
          Size{static_cast<std::uint32_t>(std::max(0, w * s)), static_cast<std::uint32_t>(std::max(0, h * s))}};
}

std::expected<Position, std::string> GtkShellWindow::outer_position() {
  return on_ui([this]() -> std::expected<Position, std::string> { return outer_frame().first; });
}

// The origin of the window's own area, which differs from outer_position by any frame the window
// manager draws around it.
std::expected<Position, std::string> GtkShellWindow::inner_position() {
  return on_ui([this]() -> std::expected<Position, std::string> {
    const int s = scale();
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
    int x = 0, y = 0;
    if (gdk)
      gdk_window_get_origin(gdk, &x, &y);
    else
      gtk_window_get_position(window_, &x, &y);
    return Position{x * s, y * s};
  });
}

std::expected<Size, std::string> GtkShellWindow::outer_size() {
  return on_ui([this]() -> std::expected<Size, std::string> { return outer_frame().second; });
}

std::expected<Size, std::string> GtkShellWindow::inner_size() {
  return on_ui([this]() -> std::expected<Size, std::string> {
    const int s = scale();
    int w = 0, h = 0;
    // Leaves out the window manager's frame, unlike outer_size: 400x300 in GTK at scale 2 gives
    // 800x600.
    gtk_window_get_size(window_, &w, &h);
    return Size{static_cast<std::uint32_t>(std::max(0, w * s)), static_cast<std::uint32_t>(std::max(0, h * s))};
  });
}

std::expected<double, std::string> GtkShellWindow::scale_factor() {
  return on_ui([this]() -> std::expected<double, std::string> { return static_cast<double>(scale()); });
}

// Everything is read in a single UI thread call, so pointer, position, size and scale belong to
// the same moment. The pointer can fail alone while the other fields hold values; if the window is
// closed, all four carry the same error.
PointerSample GtkShellWindow::pointer_sample() {
  auto read = on_ui([this]() -> std::expected<PointerSample, std::string> {
    const auto [position, size] = outer_frame();
    return PointerSample{pointer_position(), position, size, static_cast<double>(scale())};
  });
  if (!read) {
    const auto failed = std::unexpected(read.error());
    return {failed, failed, failed, failed};
  }
  return *std::move(read);
}

// On X11 the window manager leaves GTK popup windows alone, so the methods that test this do its
// share of the work themselves.
bool GtkShellWindow::override_redirect() const {
  return window_ && gtk_window_get_window_type(window_) == GTK_WINDOW_POPUP;
}

Status GtkShellWindow::set_position(Position p) {
  return on_ui([this, p]() -> Status {
    const int s = scale();
    // Rounds down, also for monitors left of or above the origin: -3 at scale 2 becomes -2, where
    // integer division would give -1.
    int x = static_cast<int>(std::floor(static_cast<double>(p.x) / s));
    int y = static_cast<int>(std::floor(static_cast<double>(p.y) / s));
    // No window manager corrects a popup's position, so the wanted spot is first passed through
    // place_on_screens with the window's size and the current monitor and work areas.
    if (override_redirect()) {
      int w = 0, h = 0;
      gtk_window_get_size(window_, &w, &h);
      GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
      std::tie(x, y) = place_on_screens(monitor_areas(display), work_areas(display), x, y, w, h);
    }
    gtk_window_move(window_, x, y);
    return {};
  });
}

Status GtkShellWindow::set_size(Size size) {
  return on_ui([this, size]() -> Status {
    if (size.width == 0 || size.height == 0) return std::unexpected(std::string("window size must not be zero"));
    const int s = scale();
    // Division drops the remainder, so a width of 801 at scale 2 becomes 400. The lower bound of 1
    // matters for a width of 1 at scale 2, which would otherwise become 0.
    const int w = std::max(1, static_cast<int>(size.width) / s);
    const int h = std::max(1, static_cast<int>(size.height) / s);
    // A window the user may not resize keeps its size request; the program still may.
    if (!gtk_window_get_resizable(window_)) gtk_widget_set_size_request(GTK_WIDGET(window_), w, h);
    gtk_window_resize(window_, w, h);
    return {};
  });
}

std::expected<std::optional<Monitor>, std::string> GtkShellWindow::current_monitor() {
  return on_ui([this]() -> std::expected<std::optional<Monitor>, std::string> {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
    // An unrealised window is on no monitor yet, so the primary one is given. If GDK names none,
    // the call succeeds with an empty value.
    if (!gdk) return monitor_of(display, gdk_display_get_primary_monitor(display));
    return monitor_of(display, gdk_display_get_monitor_at_window(display, gdk));
  });
}

std::expected<std::optional<Monitor>, std::string> GtkShellWindow::primary_monitor() {
  return on_ui([this]() -> std::expected<std::optional<Monitor>, std::string> {
    for (auto& m : display_monitors())
      if (m.primary) return std::optional<Monitor>(m);
    return std::optional<Monitor>();
  });
}

std::expected<std::vector<Monitor>, std::string> GtkShellWindow::available_monitors() {
  return on_ui([]() -> std::expected<std::vector<Monitor>, std::string> { return display_monitors(); });
}

Status GtkShellWindow::set_always_on_top(bool on) {
  return on_ui([this, on]() -> Status {
    if (override_redirect()) {
      // The flag is kept for is_always_on_top. Switching it on raises a mapped popup once;
      // switching it off leaves the stacking as it is.
      kept_on_top_ = on;
      if (on && gtk_widget_get_mapped(GTK_WIDGET(window_)))
        gdk_window_raise(gtk_widget_get_window(GTK_WIDGET(window_)));
      return {};
    }
    gtk_window_set_keep_above(window_, on);
    return {};
  });
}

Status GtkShellWindow::set_ignore_cursor_events(bool ignore) {
  return on_ui([this, ignore]() -> Status {
    // An empty input shape lets the pointer reach whatever lies below; none restores it.
    if (ignore) {
      cairo_region_t* empty = cairo_region_create();
      gtk_widget_input_shape_combine_region(GTK_WIDGET(window_), empty);
      cairo_region_destroy(empty);
    } else {
      gtk_widget_input_shape_combine_region(GTK_WIDGET(window_), nullptr);
    }
    return {};
  });
}

// Starts the move and returns at once; the end is reported later through on_drag_end, from
// poll_drag or primary_released.
Status GtkShellWindow::start_dragging() {
  return on_ui([this]() -> Status {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    if (!pointer) return std::unexpected(std::string("no pointer device"));
    int x = 0, y = 0;
    // These are root coordinates in application pixels, the unit gtk_window_move also takes, so
    // the drag code does no scaling.
    gdk_device_get_position(pointer, nullptr, &x, &y);
    own_move_ = override_redirect();
    if (own_move_) {
      // No window manager moves this window: it follows the pointer until the button is up.
      drag_pointer_x_ = x, drag_pointer_y_ = y;
      gtk_window_get_position(window_, &drag_window_x_, &drag_window_y_);
    } else {
      gtk_window_begin_move_drag(window_, GDK_BUTTON_PRIMARY, x, y, gtk_get_current_event_time());
    }
    // The window manager (or GTK's own move loop) holds the pointer during the move and
    // tells nobody when it ends; the primary button going up is that end.
    if (drag_poll_) g_source_remove(drag_poll_);
    // A non-zero drag_poll_ marks a drag in progress. Any earlier poll is removed first, so two
    // timers do not run for one window.
    drag_poll_ = g_timeout_add(own_move_ ? kOwnMovePollMs : kDragPollMs, &GtkShellWindow::poll_drag, this);
    return {};
  });
}

// Each tick reads the button state: while it is held, a popup is moved and the timer goes on.
// After detach no pointer is looked up, so the button counts as released and the poll ends without
// calling on_drag_end.
int GtkShellWindow::poll_drag(void* self) {
  auto& w = *static_cast<GtkShellWindow*>(self);
  GdkDevice* pointer =
      w.window_ ? gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())) : nullptr;
  GdkModifierType mask{};
  if (pointer) gdk_device_get_state(pointer, gdk_get_default_root_window(), nullptr, &mask);
  const bool held = pointer && (mask & GDK_BUTTON1_MASK);
  if (held && w.own_move_) {
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    w.follow_pointer(x, y);
  }
  if (held) return G_SOURCE_CONTINUE;
  // Cleared before the callback, so that a drag started from inside it stores its own id and does
  // not try to remove the source now running.
  w.drag_poll_ = 0;
  if (w.window_ && w.on_drag_end) w.on_drag_end();
  return G_SOURCE_REMOVE;
}

// The target is worked out from the positions saved at the start, not from the last step, so
// rounding or screen limits do not add up. With the window at 100,50 and the pointer grabbed at
// 130,60, a pointer at 180,40 asks for 150,30, which place_on_screens may still change.
void GtkShellWindow::follow_pointer(int x, int y) {
  int nx = drag_window_x_ + x - drag_pointer_x_, ny = drag_window_y_ + y - drag_pointer_y_;
  int w = 0, h = 0;
  gtk_window_get_size(window_, &w, &h);
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  std::tie(nx, ny) = place_on_screens(monitor_areas(display), work_areas(display), nx, ny, w, h);
  int cx = 0, cy = 0;
  gtk_window_get_position(window_, &cx, &cy);
  // The poll ticks every 10 ms even when the pointer rests, so a move to the same place is
  // skipped.
  if (cx != nx || cy != ny) gtk_window_move(window_, nx, ny);
}

// Ends a popup's drag at the release itself instead of at the next tick, after a last move to the
// release point. Removing the timer keeps poll_drag from reporting the same end again. Moves made
// by the window manager are ignored here and left to the poll.
void GtkShellWindow::primary_released(int root_x, int root_y) {
  if (!drag_poll_ || !own_move_ || !window_) return;
  follow_pointer(root_x, root_y);
  g_source_remove(drag_poll_);
  drag_poll_ = 0;
  if (on_drag_end) on_drag_end();
}

Status GtkShellWindow::set_icon(const Icon& icon) {
  // Widened before multiplying, so large dimensions do not wrap in 32 bits. A 32x32 icon needs
  // exactly 4096 bytes; the pixbuf is built with a row length of width * 4, so a shorter buffer
  // would be read past its end.
  const std::size_t expected = static_cast<std::size_t>(icon.width) * icon.height * 4;
  if (icon.width == 0 || icon.height == 0 || icon.rgba.size() != expected)
    return std::unexpected(
        cat("invalid icon: ", icon.rgba.size(), " bytes for ", icon.width, "x", icon.height, " RGBA"));
  // The icon is captured by reference, which relies on the UI call finishing before this method
  // returns.
  return on_ui([this, &icon]() -> Status {
    // g_bytes_new copies the pixels, and the pixbuf holds its own reference to that copy, so the
    // local one can be released straight away.
    GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                                  static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
    g_bytes_unref(bytes);
    if (!pixbuf) return std::unexpected(std::string("cannot build the icon image"));
    gtk_window_set_icon(window_, pixbuf);
    // GTK gives only managed windows their icon property.
    if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_)); gdk && override_redirect()) {
      // A one-element list on the stack is enough, because GDK only reads it during the call.
      GList icons{pixbuf, nullptr, nullptr};
      gdk_window_set_icon_list(gdk, &icons);
    }
    g_object_unref(pixbuf);
    return {};
  });
}

// The address is resolved first and the rule for this kind of page is applied to the result. A
// refused address does not cause a deferred view to be built. Success means that the load was
// started, not that the page arrived.
Status GtkShellWindow::navigate(std::string_view url) {
  std::string target = resolve_page_url(url);
  return on_ui([this, target = std::move(target)]() -> Status {
    const bool allowed = kind_ == PageKind::Web ? web_page_navigation_allowed(target)
                                                : app_page_navigation(target, false, false) == NavigationVerdict::Allow;
    if (!allowed) return std::unexpected(cat("navigation to ", target, " refused"));
    if (!ensure_view()) return no_view();
    webkit_web_view_load_uri(view_, target.c_str());
    return {};
  });
}

Status GtkShellWindow::eval(std::string_view script) {
  // The view's text belongs to the caller, so the task carries its own copy. The script's result
  // and errors are not collected: success only means that it was handed to WebKit.
  std::string text(script);
  return on_ui([this, text = std::move(text)]() -> Status {
    if (!ensure_view()) return no_view();
    webkit_web_view_evaluate_javascript(view_, text.c_str(), static_cast<gssize>(text.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
    return {};
  });
}

std::expected<std::string, std::string> GtkShellWindow::current_url() {
  return on_ui([this]() -> std::expected<std::string, std::string> {
    if (!ensure_view()) return no_view();
    // Gives the address of the committed document, not WebKit's current one, which during a load
    // may already name a page that is not shown yet.
    return shown_uri_;
  });
}

void GtkShellWindow::page_load_changed(WebKitLoadEvent event) {
  if (event == WEBKIT_LOAD_STARTED) {
    provisional_ = true;
  } else if (event == WEBKIT_LOAD_COMMITTED) {
    // Must be cleared first, since page_uri_changed ignores changes while a load is provisional
    // and would miss the new address.
    provisional_ = false;
    page_uri_changed();
  }
}

// The failed address was never stored, so shown_uri_ still names the document that stayed on
// screen, and that document's own changes count again.
void GtkShellWindow::page_load_failed() { provisional_ = false; }

// The view's address moves to a provisional load's (and its redirects') before it commits;
// outside one, a change is the shown document's own (history.pushState, a fragment).
void GtkShellWindow::page_uri_changed() {
  if (provisional_ || !view_) return;
  if (const char* uri = webkit_web_view_get_uri(view_)) shown_uri_ = uri;
}

// The X11 window id, which exists only once the window is realised. A closed window, an unrealised
// one and another backend all give an empty result, and the reason is dropped.
std::optional<std::uint64_t> GtkShellWindow::native_handle() {
  auto handle = on_ui([this]() -> std::expected<std::uint64_t, std::string> {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
    if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return std::unexpected(std::string("not realised"));
    return static_cast<std::uint64_t>(GDK_WINDOW_XID(gdk));
  });
  if (!handle) return std::nullopt;
  return *handle;
}

}  // namespace kavo::platform::gtk
