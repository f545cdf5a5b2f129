// What features see of the desktop shell: the application, its windows, events,
// managed state and command calls. Backends: platform/gtk (real), platform/fake (tests).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/state_registry.hpp"
#include "util/json_fwd.hpp"

namespace kavo::platform::shell {

using util::Json;
using Status = std::expected<void, std::string>;

struct Position {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const Position&) const = default;
};
struct Size {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const Size&) const = default;
};

// A monitor in physical pixels (full bounds, not the work area).
struct Monitor {
  std::string name;
  Position position;
  Size size;
  double scale_factor = 1.0;
  bool primary = false;
  bool operator==(const Monitor&) const = default;
};

// 8-bit RGBA pixels, rows top-down.
struct Icon {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

enum class WindowEventKind {
  CloseRequested,
  Destroyed,
  Moved,       // position in physical px
  Resized,     // size in physical px
  Focused,
  Unfocused,
  // End of a move started by start_dragging (the primary button went up); position and
  // size as it ended. A move the window manager runs on its own reports Moved only.
  MoveEnded,
  // The window's page is gone while the window stays: its web process ended, or another
  // document (a reload) took its place. Whatever that page had started is its no more.
  PageGone,
};

struct WindowEvent {
  std::string label;
  WindowEventKind kind = WindowEventKind::CloseRequested;
  Position position;
  Size size;
};

// Modifier keys held as a key went down or up.
struct KeyModifiers {
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  bool super = false;
  bool operator==(const KeyModifiers&) const = default;
};

// A key pressed or released while one of our windows has the keyboard focus, or a middle
// or extra pointer button pressed or released in it then.
struct KeyEvent {
  std::string label;          // the window
  bool pressed = true;        // false: released
  std::uint32_t keycode = 0;  // X11 hardware keycode
  std::uint32_t keysym = 0;   // X11 keysym (as the keyboard layout and Shift make it)
  KeyModifiers modifiers;
  bool repeat = false;        // a press of a key that is already down (auto-repeat)
  std::uint32_t button = 0;   // not a key but this pointer button (X11 number: 2, 8, 9)
};

// Sees every key event of our windows before their pages do; true withholds the event
// (the page never sees it). Runs on the UI thread: keep it cheap.
using KeyFilter = std::function<bool(const KeyEvent&)>;

using WindowEventHandler = std::function<void(const WindowEvent&)>;

// The pointer and one window's outer frame, read together (physical px). Each part holds
// what its own query would answer: App::cursor_position, Window::outer_position,
// outer_size and scale_factor.
struct PointerSample {
  std::expected<Position, std::string> cursor;
  std::expected<Position, std::string> position;
  std::expected<Size, std::string> size;
  std::expected<double, std::string> scale;
};

// One window with a web view. Every operation may be called from any thread:
// backends run it on the UI thread (directly when already there) and wait for it.
// Positions and sizes are physical pixels of the outer frame unless named inner.
class Window {
public:
  virtual ~Window() = default;

  virtual const std::string& label() const = 0;

  virtual Status show() = 0;
  virtual Status hide() = 0;
  virtual Status close() = 0;        // as if the user asked: emits CloseRequested
  virtual Status set_focus() = 0;
  virtual Status unminimize() = 0;
  virtual std::expected<bool, std::string> is_visible() = 0;
  virtual std::expected<bool, std::string> is_minimized() = 0;

  virtual std::expected<bool, std::string> is_maximized() = 0;
  virtual std::expected<bool, std::string> is_focused() = 0;  // has the keyboard focus

  virtual std::expected<Position, std::string> outer_position() = 0;
  virtual std::expected<Position, std::string> inner_position() = 0;  // top-left of the content
  virtual std::expected<Size, std::string> outer_size() = 0;
  virtual std::expected<Size, std::string> inner_size() = 0;
  virtual std::expected<double, std::string> scale_factor() = 0;
  virtual Status set_position(Position p) = 0;
  virtual Status set_size(Size s) = 0;

  virtual std::expected<std::optional<Monitor>, std::string> current_monitor() = 0;
  virtual std::expected<std::optional<Monitor>, std::string> primary_monitor() = 0;
  virtual std::expected<std::vector<Monitor>, std::string> available_monitors() = 0;

  virtual Status set_always_on_top(bool on) = 0;
  // Lets pointer input pass through the whole window (true) or not (false).
  virtual Status set_ignore_cursor_events(bool ignore) = 0;
  virtual Status start_dragging() = 0;
  virtual Status set_icon(const Icon& icon) = 0;

  // Web view of the window (the browser pane makes its view at the first of these).
  virtual Status navigate(std::string_view url) = 0;
  virtual Status eval(std::string_view script) = 0;  // fire and forget
  virtual std::expected<std::string, std::string> current_url() = 0;

  // Native id of the toplevel (X11 window id); nullopt before it is realised.
  virtual std::optional<std::uint64_t> native_handle() = 0;
};

// Where an event goes.
struct EventTarget {
  std::optional<std::string> label;  // nullopt: every window
  static EventTarget all() { return {}; }
  static EventTarget window(std::string l) { return {std::move(l)}; }
};

using EventHandler = std::function<void(const Json& payload)>;
using ListenerId = std::uint64_t;

struct FileFilter {
  std::string label;
  std::vector<std::string> extensions;  // without dots, e.g. "png"
  bool programs = false;                // also files with an execute bit (native programs)
  std::string mime_type;                // also files of this type, when set
};

// The running application. Thread-safe unless an operation says otherwise.
class App {
public:
  virtual ~App() = default;

  // A window by label; nullptr when it does not exist (every user skips a missing window).
  virtual std::shared_ptr<Window> window(std::string_view label) = 0;
  virtual std::vector<std::string> window_labels() = 0;

  // Events to the pages (and to native listeners of the same name). Payload kinds in use:
  // a JSON value, a string, a list of strings, or null. Names: letters, digits, - / : _.
  virtual Status emit(std::string_view event, const Json& payload) = 0;
  virtual Status emit_to(std::string_view label, std::string_view event, const Json& payload) = 0;
  Status emit_str(std::string_view event, std::string_view text);

  // Native listeners (plugin events such as "deep-link://new-url" and page broadcasts).
  // The handler runs on the UI thread.
  virtual ListenerId listen(std::string_view event, EventHandler handler) = 0;
  virtual void unlisten(ListenerId id) = 0;

  // Every window event, after the application's own hook, on the UI thread. The windows'
  // pages hear theirs as "window://moved" {x, y}, "window://resized" {width, height} and
  // "window://focus-changed" true/false (the browser pane's page hears none).
  virtual ListenerId listen_window_events(WindowEventHandler handler) = 0;
  virtual void unlisten_window_events(ListenerId id) = 0;

  // The one key filter of our windows; a new one replaces it, an empty one clears it.
  virtual void set_key_filter(KeyFilter filter) = 0;

  // The pointer on the screen, and the monitors of the display (physical px).
  virtual std::expected<Position, std::string> cursor_position() = 0;
  virtual std::expected<std::vector<Monitor>, std::string> monitors() = 0;
  // The pointer and window `label`'s frame in one visit to the UI thread, for callers that
  // look often; nullopt when no window has that label.
  virtual std::optional<PointerSample> pointer_sample(std::string_view label) = 0;

  // Runs `fn` on the UI thread, later (never inline).
  virtual void run_on_main(std::function<void()> fn) = 0;

  // Ends the event loop and then the process with `code`; callable from any thread.
  virtual void exit(int code) = 0;
  virtual void restart() = 0;

  // Per-user data folder (not created here) and the bundled resource folder.
  virtual std::filesystem::path app_data_dir() = 0;
  virtual std::filesystem::path resource_dir() = 0;

  // Deep links: the URLs the process was started with, and desktop registration of a scheme.
  virtual std::vector<std::string> start_deep_links() = 0;
  virtual Status register_deep_link_scheme(std::string_view scheme) = 0;

  // Native file-open dialog, showing `start_folder` first when given and the platform allows;
  // `done` gets the chosen path or nullopt when cancelled. Callable from any thread; `done`
  // runs on the UI thread.
  virtual void pick_file(std::string title, std::vector<FileFilter> filters,
                         std::optional<std::filesystem::path> start_folder,
                         std::function<void(std::optional<std::filesystem::path>)> done) = 0;

  // Native file-save dialog offering `name` (the user may change folder and name, and is
  // asked before an existing file is replaced); `done` gets the chosen path or nullopt
  // when cancelled. Callable from any thread; `done` runs on the UI thread.
  virtual void pick_save_path(std::string title, std::string name, std::vector<FileFilter> filters,
                              std::function<void(std::optional<std::filesystem::path>)> done) = 0;

  // Managed state: one shared instance per type, the first registration wins.
  StateRegistry& states() { return states_; }

private:
  StateRegistry states_;
};

struct CommandCall;  // platform/shell/command_call.hpp

// The three application hooks a shell backend calls.
struct Hooks {
  // Every event of every window, on the UI thread.
  std::function<void(App&, const WindowEvent&)> on_window_event;
  // Once, on the UI thread, after the configured windows exist and before any command.
  std::function<Status(App&)> setup;
  // Every command that is not addressed to a shell component; false = name not handled,
  // and the shell answers "Command {name} not found".
  std::function<bool(App&, CommandCall&)> dispatch;
};

}  // namespace kavo::platform::shell
