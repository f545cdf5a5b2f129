// One GTK toplevel with its web view, as a shell::Window. Operations may be called
// from any thread; they run on the UI thread and wait there for the answer.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "platform/gtk/ui_thread.hpp"
#include "platform/shell/app_context.hpp"
#include "platform/shell/command_call.hpp"
#include "platform/shell/listener_registry.hpp"
#include "platform/shell/shell.hpp"

namespace kavo::platform::gtk {

// The shell types the backend implements and uses.
using shell::Window;
using shell::App;
using shell::Status;
using shell::Position;
using shell::Size;
using shell::Monitor;
using shell::Icon;
using shell::Json;
using shell::EventHandler;
using shell::ListenerId;
using shell::FileFilter;
using shell::ListenerRegistry;
using shell::WindowEvent;
using shell::WindowEventKind;
using shell::Hooks;
using shell::AppContext;
using shell::WindowConfig;
using shell::CommandCall;
using shell::CommandResult;
using shell::Reply;
using shell::KeyEvent;
using shell::KeyFilter;
using shell::KeyModifiers;
using shell::WindowEventHandler;

// App pages get the bridge and the app's scheme; web pages (the browser pane) get neither.
enum class PageKind { App, Web };

class GtkShellWindow final : public Window {
public:
  GtkShellWindow(std::string label, PageKind kind, std::string token, std::shared_ptr<UiThread> ui);

  const std::string& label() const override { return label_; }
  Status show() override;
  Status hide() override;
  Status close() override;
  Status set_focus() override;
  Status unminimize() override;
  std::expected<bool, std::string> is_visible() override;
  std::expected<bool, std::string> is_minimized() override;
  std::expected<bool, std::string> is_maximized() override;
  std::expected<bool, std::string> is_focused() override;
  std::expected<Position, std::string> outer_position() override;
  std::expected<Position, std::string> inner_position() override;
  std::expected<Size, std::string> outer_size() override;
  std::expected<Size, std::string> inner_size() override;
  std::expected<double, std::string> scale_factor() override;
  Status set_position(Position p) override;
  Status set_size(Size s) override;
  std::expected<std::optional<Monitor>, std::string> current_monitor() override;
  std::expected<std::optional<Monitor>, std::string> primary_monitor() override;
  std::expected<std::vector<Monitor>, std::string> available_monitors() override;
  Status set_always_on_top(bool on) override;
  Status set_ignore_cursor_events(bool ignore) override;
  Status start_dragging() override;
  Status set_icon(const Icon& icon) override;
  Status navigate(std::string_view url) override;
  Status eval(std::string_view script) override;
  std::expected<std::string, std::string> current_url() override;
  std::optional<std::uint64_t> native_handle() override;

  // Further queries of the page's window operations (any thread, like the rest).
  std::expected<bool, std::string> is_decorated();
  std::expected<bool, std::string> is_resizable();
  std::expected<bool, std::string> is_always_on_top();
  // The pointer and this window's frame, in one call on the UI thread.
  shell::PointerSample pointer_sample();
  std::expected<std::string, std::string> title();
  Status toggle_maximize();

  // UI thread only.
  PageKind kind() const { return kind_; }
  const std::string& token() const { return token_; }
  void attach(GtkWindow* window, WebKitWebView* view);
  void detach();  // the toplevel is being destroyed
  GtkWindow* gtk_window() const { return window_; }
  // Null while a window made without its view has not needed it yet.
  WebKitWebView* web_view() const { return view_; }
  // For a window made without its view: makes it at the first operation that needs it.
  void set_view_factory(std::function<WebKitWebView*()> make) { make_view_ = std::move(make); }
  // Events the page listens to (cleared when a new document starts).
  std::set<std::string>& subscriptions() { return subscriptions_; }
  // Queues a bridge message (an answer or an event) for the page. Queued messages go in
  // order as one batch once the main loop is idle, so a burst of answers costs the page
  // one task instead of thousands and its frames keep coming; a loop that is never idle
  // (painting that cannot keep up) hands them over after kPageMessageDeadlineMs. A batch
  // is the argument of the same function every time, never new script text: the page
  // compiles nothing per message and reads payloads as JSON data, never as code.
  static constexpr unsigned kPageMessageDeadlineMs = 50;
  void queue_page_message(std::string message);
  // Forgets queued messages: a new document has no calls or listeners of the old one.
  void drop_page_messages();
  // The page's address as current_url answers it: the document that is shown, never a
  // load that has not committed (a redirect WebKit refuses leaves the page as it was).
  // Fed by the view's load events and its address changes.
  void page_load_changed(WebKitLoadEvent event);
  void page_load_failed();
  void page_uri_changed();
  // An override-redirect window (no window manager places, stacks or focuses it) kept at
  // the top while this is true; set_always_on_top switches it.
  bool override_redirect() const;
  const bool* kept_on_top() const { return &kept_on_top_; }
  void keep_on_top(bool on) { kept_on_top_ = on; }
  // The primary button went up in this window at (root_x, root_y) (logical px): a drag of
  // our own ends there.
  void primary_released(int root_x, int root_y);
  // Called on the UI thread when a move started by start_dragging ends (the button is up).
  std::function<void()> on_drag_end;
  // Last reported geometry, in physical px, to tell moves from resizes.
  std::optional<Position> last_position;
  std::optional<Size> last_size;

private:
  template <class F>
  auto on_ui(F fn) -> std::invoke_result_t<F&>;
  int scale() const;
  std::pair<Position, Size> outer_frame() const;  // UI thread, window attached
  WebKitWebView* ensure_view();
  std::unexpected<std::string> no_view() const;
  static int poll_drag(void* self);
  void follow_pointer(int x, int y);  // our own drag: the window where the pointer puts it
  static int flush_page_messages(void* self);
  void flush_page_messages();

  const std::string label_;
  const PageKind kind_;
  const std::string token_;
  std::shared_ptr<UiThread> ui_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::function<WebKitWebView*()> make_view_;
  std::set<std::string> subscriptions_;
  std::string shown_uri_ = "about:blank";  // the committed document's address
  bool provisional_ = false;               // a load has started and not committed or failed
  unsigned drag_poll_ = 0;  // GLib source watching the pointer button during a drag
  bool kept_on_top_ = false;
  // A drag we carry out ourselves (no window manager moves an override-redirect window):
  // the pointer and the window where it started, logical px.
  bool own_move_ = false;
  int drag_pointer_x_ = 0, drag_pointer_y_ = 0, drag_window_x_ = 0, drag_window_y_ = 0;
  std::vector<std::string> page_messages_;
  unsigned page_flush_ = 0;     // idle source that hands page_messages_ over
  unsigned page_deadline_ = 0;  // timeout source that does it when the loop is never idle
};

// Monitors of the display, in physical px (UI thread only).
std::vector<Monitor> display_monitors();

// The pointer on the screen of the display, in physical px (UI thread only).
std::expected<Position, std::string> pointer_position();

}  // namespace kavo::platform::gtk
