/*
 * Keeps windows and an application shell purely in memory, so tests can drive features without a
 * desktop. Window operations log their name, then either return a scripted failure or act on
 * stored state, which a test reads back as a copy. The application records emitted events and
 * passes them to listeners, and queues main-thread work until run_pending is called. Each window
 * and the application guard their state with their own mutex; events, key filters and queued tasks
 * are run after the application's mutex has been released.
 */
#include "platform/fake/fake_app.hpp"
#include "util/json.hpp"

#include <algorithm>

namespace kavo::platform::fake {

FakeWindow::FakeWindow(std::string label) : label_(std::move(label)) {}

// Takes no lock, so the caller must hold mutex_. The presence of an entry decides the failure,
// whatever its text.
Status FakeWindow::failure(const char* op) const {
  if (auto it = failures_.find(op); it != failures_.end()) return std::unexpected(it->second);
  return {};
}

// Logs before looking up the failure, so a call that fails still appears in calls. The caller must
// hold mutex_.
Status FakeWindow::record(const char* op) {
  state_.calls.emplace_back(op);
  return failure(op);
}

// Expands to the whole function: lock, log, leave early on a scripted failure, then run the body,
// which must return by itself and still holds the lock. After fail("show", "x"), show() adds
// "show" to calls, returns "x" and leaves visible as it was. A comma in the body outside
// parentheses would be read as a further macro argument; braces and angle brackets do not protect
// it.
#define KAVO_FAKE_OP(op, body)               \
  std::lock_guard lock(mutex_);              \
  if (auto st = record(op); !st) return std::unexpected(st.error()); \
  body

Status FakeWindow::show() { KAVO_FAKE_OP("show", state_.visible = true; return {};) }
Status FakeWindow::hide() { KAVO_FAKE_OP("hide", state_.visible = false; return {};) }
// Only logged: visible keeps its value and the window stays in the application's list until
// remove_window.
Status FakeWindow::close() { KAVO_FAKE_OP("close", return {};) }
// Touches this window alone; another fake window that was focused stays focused.
Status FakeWindow::set_focus() { KAVO_FAKE_OP("set_focus", state_.focused = true; return {};) }
Status FakeWindow::unminimize() { KAVO_FAKE_OP("unminimize", state_.minimized = false; return {};) }
std::expected<bool, std::string> FakeWindow::is_visible() { KAVO_FAKE_OP("is_visible", return state_.visible;) }
std::expected<bool, std::string> FakeWindow::is_minimized() { KAVO_FAKE_OP("is_minimized", return state_.minimized;) }
std::expected<bool, std::string> FakeWindow::is_maximized() { KAVO_FAKE_OP("is_maximized", return state_.maximized;) }
std::expected<bool, std::string> FakeWindow::is_focused() { KAVO_FAKE_OP("is_focused", return state_.focused;) }
std::expected<Position, std::string> FakeWindow::outer_position() { KAVO_FAKE_OP("outer_position", return state_.position;) }
// Inner and outer queries read the same stored value, as if the window had no frame, but each has
// its own name for logging and failures.
std::expected<Position, std::string> FakeWindow::inner_position() { KAVO_FAKE_OP("inner_position", return state_.position;) }
std::expected<Size, std::string> FakeWindow::outer_size() { KAVO_FAKE_OP("outer_size", return state_.size;) }
std::expected<Size, std::string> FakeWindow::inner_size() { KAVO_FAKE_OP("inner_size", return state_.size;) }
std::expected<double, std::string> FakeWindow::scale_factor() { KAVO_FAKE_OP("scale_factor", return state_.scale;) }
Status FakeWindow::set_position(Position p) { KAVO_FAKE_OP("set_position", state_.position = p; return {};) }
Status FakeWindow::set_size(Size s) { KAVO_FAKE_OP("set_size", state_.size = s; return {};) }
std::expected<std::optional<Monitor>, std::string> FakeWindow::current_monitor() {
  // The index is checked here because set_monitors accepts it unchecked. With two monitors and
  // index 2 the answer is a successful nullopt, not an error.
  KAVO_FAKE_OP("current_monitor",
               if (!current_monitor_ || *current_monitor_ >= monitors_.size()) return std::optional<Monitor>{};
               return std::optional<Monitor>{monitors_[*current_monitor_]};)
}
std::expected<std::optional<Monitor>, std::string> FakeWindow::primary_monitor() {
  // The first monitor flagged primary wins; with none flagged, or no monitors, the call succeeds
  // with nullopt.
  KAVO_FAKE_OP("primary_monitor",
               for (const auto& m : monitors_) if (m.primary) return std::optional<Monitor>{m};
               return std::optional<Monitor>{};)
}
std::expected<std::vector<Monitor>, std::string> FakeWindow::available_monitors() {
  KAVO_FAKE_OP("available_monitors", return monitors_;)
}
Status FakeWindow::set_always_on_top(bool on) { KAVO_FAKE_OP("set_always_on_top", state_.always_on_top = on; return {};) }
Status FakeWindow::set_ignore_cursor_events(bool ignore) {
  KAVO_FAKE_OP("set_ignore_cursor_events", state_.ignore_cursor = ignore; return {};)
}
Status FakeWindow::start_dragging() { KAVO_FAKE_OP("start_dragging", return {};) }
Status FakeWindow::set_icon(const Icon& icon) { KAVO_FAKE_OP("set_icon", state_.icon = icon; return {};) }
Status FakeWindow::navigate(std::string_view url) { KAVO_FAKE_OP("navigate", state_.url = std::string(url); return {};) }
Status FakeWindow::eval(std::string_view script) {
  // Scripts are collected in call order and never run.
  KAVO_FAKE_OP("eval", state_.scripts.emplace_back(script); return {};)
}
std::expected<std::string, std::string> FakeWindow::current_url() { KAVO_FAKE_OP("current_url", return state_.url;) }
// Logged like the others, but it does not consult failures_, since nullopt is its answer in every
// case.
std::optional<std::uint64_t> FakeWindow::native_handle() {
  std::lock_guard lock(mutex_);
  state_.calls.emplace_back("native_handle");
  return std::nullopt;
}

#undef KAVO_FAKE_OP

// Reads position, size and scale under one lock, so they belong to the same moment, and logs a
// single "pointer_sample" entry. The cursor is left for FakeApp::pointer_sample to fill in.
shell::PointerSample FakeWindow::frame_sample() {
  std::lock_guard lock(mutex_);
  state_.calls.emplace_back("pointer_sample");
  // Each part as its own query answers.
  const auto part = [&]<class T>(const char* op, const T& value) -> std::expected<T, std::string> {
    // Uses failure() rather than record(), so a failure scripted for "outer_size" spoils only the
    // size here and no entry for the separate query is logged.
    if (auto failed = failure(op); !failed) return std::unexpected(failed.error());
    return value;
  };
  shell::PointerSample s;
  s.position = part("outer_position", state_.position);
  s.size = part("outer_size", state_.size);
  s.scale = part("scale_factor", state_.scale);
  return s;
}

FakeWindow::Observed FakeWindow::observed() const {
  std::lock_guard lock(mutex_);
  return state_;
}
void FakeWindow::set_monitors(std::vector<Monitor> monitors, std::optional<std::size_t> current) {
  std::lock_guard lock(mutex_);
  monitors_ = std::move(monitors);
  current_monitor_ = current;
}
// The failure applies to each later call of op; a second fail() for the same op replaces the text.
void FakeWindow::fail(std::string op, std::string error) {
  std::lock_guard lock(mutex_);
  failures_[std::move(op)] = std::move(error);
}
// This and the setters below change state as if from outside, so nothing is added to calls.
void FakeWindow::set_minimized(bool m) {
  std::lock_guard lock(mutex_);
  state_.minimized = m;
}
void FakeWindow::set_maximized(bool m) {
  std::lock_guard lock(mutex_);
  state_.maximized = m;
}
void FakeWindow::set_focused(bool f) {
  std::lock_guard lock(mutex_);
  state_.focused = f;
}
void FakeWindow::set_scale(double scale) {
  std::lock_guard lock(mutex_);
  state_.scale = scale;
}

// One window per label, in the given order. Duplicate labels are kept, and lookups then find the
// first.
FakeApp::FakeApp(std::vector<std::string> labels, std::filesystem::path data_dir) : data_dir_(std::move(data_dir)) {
  for (auto& l : labels) windows_.push_back(std::make_shared<FakeWindow>(std::move(l)));
}

std::shared_ptr<Window> FakeApp::window(std::string_view label) { return fake_window(label); }

std::shared_ptr<FakeWindow> FakeApp::fake_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  for (auto& w : windows_)
    if (w->label() == label) return w;
  return nullptr;
}

// Drops every window with this label. Callers that still hold a shared_ptr keep a working window,
// which lookups no longer find.
void FakeApp::remove_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  std::erase_if(windows_, [&](const auto& w) { return w->label() == label; });
}

std::vector<std::string> FakeApp::window_labels() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (auto& w : windows_) out.push_back(w->label());
  return out;
}

// With a failure set, the event is neither recorded nor delivered. Otherwise it is recorded first,
// so a handler that looks at events() finds the event it is handling.
Status FakeApp::emit(std::string_view event, const Json& payload) {
  {
    std::lock_guard lock(mutex_);
    if (emit_failure_) return std::unexpected(*emit_failure_);
    events_.push_back({std::nullopt, std::string(event), payload});
  }
  // Outside the lock, so a handler may call back into the application without meeting a mutex_
  // held by this call.
  listeners_.deliver(event, payload);
  return {};
}

// The label is only recorded: listeners receive the event exactly as from emit(), whichever window
// was named.
Status FakeApp::emit_to(std::string_view label, std::string_view event, const Json& payload) {
  {
    std::lock_guard lock(mutex_);
    if (emit_failure_) return std::unexpected(*emit_failure_);
    events_.push_back({std::string(label), std::string(event), payload});
  }
  listeners_.deliver(event, payload);
  return {};
}

ListenerId FakeApp::listen(std::string_view event, EventHandler handler) {
  return listeners_.add(event, std::move(handler));
}

void FakeApp::unlisten(ListenerId id) { listeners_.remove(id); }

ListenerId FakeApp::listen_window_events(WindowEventHandler handler) {
  return window_listeners_.add(std::move(handler));
}
void FakeApp::unlisten_window_events(ListenerId id) { window_listeners_.remove(id); }
void FakeApp::send_window_event(const WindowEvent& event) { window_listeners_.deliver(event); }

void FakeApp::set_key_filter(KeyFilter filter) {
  // An empty function is stored as nullptr, which clears the filter and makes has_key_filter()
  // false.
  auto next = filter ? std::make_shared<const KeyFilter>(std::move(filter)) : nullptr;
  std::lock_guard lock(mutex_);
  key_filter_ = std::move(next);
}
bool FakeApp::has_key_filter() const {
  std::lock_guard lock(mutex_);
  return key_filter_ != nullptr;
}
bool FakeApp::send_key(const KeyEvent& event) {
  // The copied pointer keeps the filter alive while it runs unlocked, so it may even replace or
  // clear itself through set_key_filter. Without a filter the result is false.
  std::shared_ptr<const KeyFilter> filter;
  {
    std::lock_guard lock(mutex_);
    filter = key_filter_;
  }
  return filter && (*filter)(event);
}
bool FakeApp::press_key(std::string label, std::uint32_t keysym, KeyModifiers modifiers, bool repeat) {
  return send_key({std::move(label), true, 0, keysym, modifiers, repeat});
}

std::expected<Position, std::string> FakeApp::cursor_position() {
  std::lock_guard lock(mutex_);
  if (cursor_failure_) return std::unexpected(*cursor_failure_);
  return cursor_;
}
// Takes the application's and the window's locks one after another, never nested. An unknown label
// gives nullopt, while a failed part is reported inside the sample.
std::optional<shell::PointerSample> FakeApp::pointer_sample(std::string_view label) {
  auto window = fake_window(label);
  if (!window) return std::nullopt;
  auto sample = window->frame_sample();
  sample.cursor = cursor_position();
  return sample;
}
void FakeApp::set_cursor_failure(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  cursor_failure_ = std::move(error);
}
// This list is separate from the one each FakeWindow holds; setting one does not change the other.
std::expected<std::vector<Monitor>, std::string> FakeApp::monitors() {
  std::lock_guard lock(mutex_);
  return monitors_;
}
void FakeApp::set_cursor_position(Position p) {
  std::lock_guard lock(mutex_);
  cursor_ = p;
}
void FakeApp::set_monitors(std::vector<Monitor> monitors) {
  std::lock_guard lock(mutex_);
  monitors_ = std::move(monitors);
}

// Queues even when called from the main thread; nothing runs before run_pending().
void FakeApp::run_on_main(std::function<void()> fn) {
  std::lock_guard lock(mutex_);
  pending_.push_back(std::move(fn));
}

// Runs tasks in the order queued, including those added meanwhile. With two tasks queued, the
// first of which queues a third, it returns 3. A task that keeps queueing itself would stop it
// from ever returning.
std::size_t FakeApp::run_pending() {
  std::size_t ran = 0;
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard lock(mutex_);
      if (pending_.empty()) return ran;
      fn = std::move(pending_.front());
      pending_.pop_front();
    }
    // Called without the lock, because a task may itself call run_on_main, which takes it.
    fn();
    ++ran;
  }
}

void FakeApp::exit(int code) {
  std::lock_guard lock(mutex_);
  // The first code stays: exit(2) followed by exit(0) leaves 2. The process itself goes on.
  if (!exit_code_) exit_code_ = code;
}
void FakeApp::restart() {
  std::lock_guard lock(mutex_);
  ++restarts_;
}
std::filesystem::path FakeApp::app_data_dir() {
  std::lock_guard lock(mutex_);
  return data_dir_;
}
std::filesystem::path FakeApp::resource_dir() {
  std::lock_guard lock(mutex_);
  return resource_dir_;
}
std::vector<std::string> FakeApp::start_deep_links() {
  std::lock_guard lock(mutex_);
  return start_links_;
}
Status FakeApp::register_deep_link_scheme(std::string_view scheme) {
  std::lock_guard lock(mutex_);
  // Recorded before the failure check, so registered_schemes() lists failed attempts too.
  schemes_.emplace_back(scheme);
  if (scheme_failure_) return std::unexpected(*scheme_failure_);
  return {};
}
void FakeApp::pick_file(std::string title, std::vector<FileFilter> filters,
                        std::optional<std::filesystem::path> start_folder,
                        std::function<void(std::optional<std::filesystem::path>)> done) {
  std::optional<std::filesystem::path> result;
  {
    std::lock_guard lock(mutex_);
    pick_requests_.push_back({std::move(title), std::move(filters), std::move(start_folder)});
    // The answer is fixed at the time of the request; a set_pick_result() made before
    // run_pending() affects only later requests.
    result = pick_result_;
  }
  // The lock must be released by now, as run_on_main takes it again. The caller gets its answer
  // from run_pending(), never from within pick_file.
  run_on_main([done = std::move(done), result] { done(result); });
}

void FakeApp::pick_save_path(std::string title, std::string name, std::vector<FileFilter> filters,
                             std::function<void(std::optional<std::filesystem::path>)> done) {
  // Shares the open dialog's path, so the suggested name survives only in the recorded title:
  // "Save" and "a.txt" become "Save | a.txt".
  pick_file(std::move(title) + " | " + std::move(name), std::move(filters), std::nullopt, std::move(done));
}

std::vector<EmittedEvent> FakeApp::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}
// Matches by name alone, so events sent with emit_to to any label are included.
std::vector<EmittedEvent> FakeApp::events_named(std::string_view event) const {
  std::lock_guard lock(mutex_);
  std::vector<EmittedEvent> out;
  std::copy_if(events_.begin(), events_.end(), std::back_inserter(out), [&](const auto& e) { return e.event == event; });
  return out;
}
// Forgets recorded events only; listeners stay registered.
void FakeApp::clear_events() {
  std::lock_guard lock(mutex_);
  events_.clear();
}
void FakeApp::set_emit_failure(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  emit_failure_ = std::move(error);
}
std::optional<int> FakeApp::exit_code() const {
  std::lock_guard lock(mutex_);
  return exit_code_;
}
int FakeApp::restarts() const {
  std::lock_guard lock(mutex_);
  return restarts_;
}
std::vector<std::string> FakeApp::registered_schemes() const {
  std::lock_guard lock(mutex_);
  return schemes_;
}
void FakeApp::set_scheme_registration_failure(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  scheme_failure_ = std::move(error);
}
void FakeApp::set_start_deep_links(std::vector<std::string> urls) {
  std::lock_guard lock(mutex_);
  start_links_ = std::move(urls);
}
void FakeApp::set_resource_dir(std::filesystem::path dir) {
  std::lock_guard lock(mutex_);
  resource_dir_ = std::move(dir);
}
void FakeApp::set_pick_result(std::optional<std::filesystem::path> path) {
  std::lock_guard lock(mutex_);
  pick_result_ = std::move(path);
}
// Holds open and save requests together in call order, whether or not their callbacks have run.
std::vector<FakeApp::PickRequest> FakeApp::pick_requests() const {
  std::lock_guard lock(mutex_);
  return pick_requests_;
}

}  // namespace kavo::platform::fake
