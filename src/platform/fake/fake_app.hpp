// Deterministic shell doubles: windows that record what was asked of them and an
// application that records every emitted event. Used by the unit tests of every feature.
#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <optional>

#include "platform/shell/listener_registry.hpp"
#include "platform/shell/window_event_listeners.hpp"
#include "platform/shell/shell.hpp"
#include "util/json.hpp"

namespace kavo::platform::fake {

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
using shell::WindowEventHandler;
using shell::KeyEvent;
using shell::KeyFilter;
using shell::KeyModifiers;

class FakeWindow final : public Window {
public:
  explicit FakeWindow(std::string label);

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
  std::expected<Position, std::string> inner_position() override;  // the position: no frame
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

  // Test controls and observations (thread-safe).
  struct Observed {
    bool visible = true;
    bool minimized = false;
    bool maximized = false;
    bool focused = false;
    bool always_on_top = false;
    bool ignore_cursor = false;
    Position position;
    Size size{800, 600};
    double scale = 1.0;
    std::string url = "about:blank";
    std::vector<std::string> calls;  // operation names in call order ("show", "set_focus", ...)
    std::vector<std::string> scripts;
    std::optional<Icon> icon;
  };
  Observed observed() const;
  void set_monitors(std::vector<Monitor> monitors, std::optional<std::size_t> current);
  // Makes every later operation named `op` fail with `error`.
  void fail(std::string op, std::string error);
  void set_minimized(bool m);
  void set_maximized(bool m);
  void set_focused(bool f);
  void set_scale(double scale);
  // The frame parts of FakeApp::pointer_sample, each failing as its own query is set to;
  // recorded as one call, "pointer_sample".
  shell::PointerSample frame_sample();

private:
  Status failure(const char* op) const;  // the error `op` is set to fail with
  Status record(const char* op);

  const std::string label_;
  mutable std::mutex mutex_;
  Observed state_;
  std::vector<Monitor> monitors_;
  std::optional<std::size_t> current_monitor_;
  std::map<std::string, std::string> failures_;
};

struct EmittedEvent {
  std::optional<std::string> target;  // nullopt: every window
  std::string event;
  Json payload;
};

class FakeApp final : public App {
public:
  // Creates the windows of `labels`; the data folder is `data_dir`.
  explicit FakeApp(std::vector<std::string> labels = {"main", "popup", "kavo-browser-pane"},
                   std::filesystem::path data_dir = ".");

  std::shared_ptr<Window> window(std::string_view label) override;
  std::vector<std::string> window_labels() override;
  Status emit(std::string_view event, const Json& payload) override;
  Status emit_to(std::string_view label, std::string_view event, const Json& payload) override;
  ListenerId listen(std::string_view event, EventHandler handler) override;
  void unlisten(ListenerId id) override;
  ListenerId listen_window_events(WindowEventHandler handler) override;
  void unlisten_window_events(ListenerId id) override;
  void set_key_filter(KeyFilter filter) override;
  std::expected<Position, std::string> cursor_position() override;
  std::expected<std::vector<Monitor>, std::string> monitors() override;
  std::optional<shell::PointerSample> pointer_sample(std::string_view label) override;
  void run_on_main(std::function<void()> fn) override;
  void exit(int code) override;
  void restart() override;
  std::filesystem::path app_data_dir() override;
  std::filesystem::path resource_dir() override;
  std::vector<std::string> start_deep_links() override;
  Status register_deep_link_scheme(std::string_view scheme) override;
  void pick_file(std::string title, std::vector<FileFilter> filters,
                 std::optional<std::filesystem::path> start_folder,
                 std::function<void(std::optional<std::filesystem::path>)> done) override;
  void pick_save_path(std::string title, std::string name, std::vector<FileFilter> filters,
                      std::function<void(std::optional<std::filesystem::path>)> done) override;

  // Test controls and observations (thread-safe).
  std::shared_ptr<FakeWindow> fake_window(std::string_view label);
  void remove_window(std::string_view label);
  std::vector<EmittedEvent> events() const;
  std::vector<EmittedEvent> events_named(std::string_view event) const;
  void clear_events();
  void set_emit_failure(std::optional<std::string> error);  // every emit fails while set
  // Runs the queued run_on_main work (including work queued meanwhile); returns how many ran.
  std::size_t run_pending();
  std::optional<int> exit_code() const;
  int restarts() const;
  std::vector<std::string> registered_schemes() const;
  void set_scheme_registration_failure(std::optional<std::string> error);
  void set_start_deep_links(std::vector<std::string> urls);
  void set_resource_dir(std::filesystem::path dir);
  // The next pick_file or pick_save_path answers this (nullopt = cancelled); requests are
  // recorded (a save dialog's offered name as the title's suffix " | name").
  void set_pick_result(std::optional<std::filesystem::path> path);
  struct PickRequest {
    std::string title;
    std::vector<FileFilter> filters;
    std::optional<std::filesystem::path> start_folder;
  };
  std::vector<PickRequest> pick_requests() const;
  // Hands `event` to the window-event listeners, as the shell does after its hook.
  void send_window_event(const WindowEvent& event);
  // Hands a key event to the key filter as a window would; true when the filter withheld
  // it (false without a filter). press_key: a press of `keysym` (keycode 0) in `label`.
  bool send_key(const KeyEvent& event);
  bool press_key(std::string label, std::uint32_t keysym, KeyModifiers modifiers = {}, bool repeat = false);
  bool has_key_filter() const;
  void set_cursor_position(Position p);
  // cursor_position (and the cursor of pointer_sample) fails with this while set.
  void set_cursor_failure(std::optional<std::string> error);
  void set_monitors(std::vector<Monitor> monitors);

private:
  ListenerRegistry listeners_;
  shell::WindowEventListeners window_listeners_;
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<FakeWindow>> windows_;
  std::vector<EmittedEvent> events_;
  std::optional<std::string> emit_failure_;
  std::deque<std::function<void()>> pending_;
  std::optional<int> exit_code_;
  int restarts_ = 0;
  std::filesystem::path data_dir_;
  std::filesystem::path resource_dir_ = ".";
  std::vector<std::string> schemes_;
  std::optional<std::string> scheme_failure_;
  std::vector<std::string> start_links_;
  std::optional<std::filesystem::path> pick_result_;
  std::vector<PickRequest> pick_requests_;
  std::shared_ptr<const KeyFilter> key_filter_;
  Position cursor_;
  std::optional<std::string> cursor_failure_;
  std::vector<Monitor> monitors_;
};

}  // namespace kavo::platform::fake
