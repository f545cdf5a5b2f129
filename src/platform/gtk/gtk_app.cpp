/*
 * Holds the state shared by the whole application: the windows, event listeners, key filter, exit
 * request and vault. mutex_ guards the window list, key filter, exit state and vault creation,
 * while dialogs, event delivery and quitting are posted to the UI thread through ui_. An emitted
 * event goes from emit or emit_to through the UI queue to deliver, which hands it to subscribed
 * pages and then to native listeners. Window events take a separate path through window_event.
 */
#include "platform/gtk/gtk_app.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>

#include "platform/shell/bridge_protocol.hpp"
#include "platform/gtk/file_filter.hpp"
#include "platform/gtk/scheme_handler.hpp"
#include "util/cat.hpp"
#include "platform/posix/opener.hpp"
#include "platform/posix/paths.hpp"
#include "util/diag.hpp"
#include "util/json.hpp"

namespace kavo::platform::gtk {

using namespace shell;  // the bridge rules

using util::cat;

namespace {

// What a window's own page hears of its window events.
std::optional<std::pair<std::string, Json>> page_event(const WindowEvent& e) {
  // Both focus kinds share one event name and differ in the payload, true for Focused and false
  // for Unfocused. Kinds that give nullopt still reach the hook and the native window listeners.
  switch (e.kind) {
    case WindowEventKind::Moved:
      return std::pair{std::string("window://moved"), Json{{"x", e.position.x}, {"y", e.position.y}}};
    case WindowEventKind::Resized:
      return std::pair{std::string("window://resized"), Json{{"width", e.size.width}, {"height", e.size.height}}};
    case WindowEventKind::Focused:
    case WindowEventKind::Unfocused:
      return std::pair{std::string("window://focus-changed"), Json(e.kind == WindowEventKind::Focused)};
    default:
      return std::nullopt;
  }
}

// Carries the callback from a shown dialog to its response. The pick methods allocate it and
// on_pick_response deletes it.
struct PickRequest {
  std::function<void(std::optional<std::filesystem::path>)> done;
};

// The file named by kTestFilePicksVar; null when the variable is not set.
const char* test_file_picks_file() { return std::getenv(std::string(kTestFilePicksVar).c_str()); }

// The answer a test has put in `file`; none when it is blank or unreadable.
std::optional<std::filesystem::path> test_file_pick(const std::string& file) {
  std::ifstream in(file);
  std::string line;
  // Only the first line counts; anything after it in the file is ignored.
  if (!std::getline(in, line) || line.empty()) return std::nullopt;
  return std::filesystem::path(line);
}

void on_pick_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* request = static_cast<PickRequest*>(data);
  std::optional<std::filesystem::path> chosen;
  // Any response but accept, such as cancelling or closing the dialog, leaves chosen empty, and
  // the callback then hears nullopt.
  if (response == GTK_RESPONSE_ACCEPT) {
    if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      chosen = std::filesystem::path(name);
      g_free(name);
    }
  }
  // The callback is moved out and both the request and the dialog are released before it runs, so
  // it may open another dialog or throw without leaking either.
  auto done = std::move(request->done);
  delete request;
  g_object_unref(dialog);
  if (done) done(std::move(chosen));
}

}  // namespace

GtkApp::GtkApp(const AppContext& context, Hooks hooks, ShellOptions options, std::shared_ptr<UiThread> ui)
    : context_(context), hooks_(std::move(hooks)), options_(std::move(options)), ui_(std::move(ui)) {}

std::shared_ptr<Window> GtkApp::window(std::string_view label) { return shell_window(label); }

// Returns a shared pointer, so the window stays alive for the caller even if remove_window drops
// it from the list meanwhile. An unknown label gives null.
std::shared_ptr<GtkShellWindow> GtkApp::shell_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  for (auto& w : windows_)
    if (w->label() == label) return w;
  return nullptr;
}

// Returns a copy, so callers can loop over the windows without holding mutex_ and without the list
// changing under them.
std::vector<std::shared_ptr<GtkShellWindow>> GtkApp::shell_windows() {
  std::lock_guard lock(mutex_);
  return windows_;
}

std::vector<std::string> GtkApp::window_labels() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (auto& w : windows_) out.push_back(w->label());
  return out;
}

void GtkApp::add_window(std::shared_ptr<GtkShellWindow> window) {
  std::lock_guard lock(mutex_);
  windows_.push_back(std::move(window));
}

void GtkApp::remove_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  // This only gives up the list's reference; a window still held elsewhere lives on.
  std::erase_if(windows_, [&](const auto& w) { return w->label() == label; });
}

void GtkApp::window_event(const WindowEvent& event) {
  // Events that arrive once the UI thread has stopped are dropped. Otherwise the order is fixed:
  // the application's hook, the native listeners, then the window's own page, if the kind has a
  // page event and the page subscribed to it.
  if (ui_->stopped()) return;
  if (hooks_.on_window_event) hooks_.on_window_event(*this, event);
  window_listeners_.deliver(event);
  if (auto page = page_event(event)) deliver_to_pages(event.label, page->first, page->second);
}

ListenerId GtkApp::listen_window_events(WindowEventHandler handler) {
  return window_listeners_.add(std::move(handler));
}

void GtkApp::unlisten_window_events(ListenerId id) { window_listeners_.remove(id); }

void GtkApp::set_key_filter(KeyFilter filter) {
  // An empty filter is stored as null, which clears the current one. Because key_filter hands out
  // shared pointers, a filter that is being run survives its replacement.
  auto next = filter ? std::make_shared<const KeyFilter>(std::move(filter)) : nullptr;
  std::lock_guard lock(mutex_);
  key_filter_ = std::move(next);
}

std::shared_ptr<const KeyFilter> GtkApp::key_filter() const {
  std::lock_guard lock(mutex_);
  return key_filter_;
}

std::expected<Position, std::string> GtkApp::cursor_position() {
  return ui_->call([] { return pointer_position(); });
}

std::optional<shell::PointerSample> GtkApp::pointer_sample(std::string_view label) {
  auto window = shell_window(label);
  if (!window) return std::nullopt;
  return window->pointer_sample();
}

std::expected<std::vector<Monitor>, std::string> GtkApp::monitors() {
  return ui_->call([]() -> std::expected<std::vector<Monitor>, std::string> { return display_monitors(); });
}

Status GtkApp::emit(std::string_view event, const Json& payload) {
  // Bad names and a stopped UI thread are reported here because the delivery runs later and has no
  // way to answer. Success therefore means queued, not delivered.
  if (!is_valid_event_name(event)) return std::unexpected(cat("invalid event name ", event));
  if (ui_->stopped()) return std::unexpected(std::string(UiThread::kStoppedError));
  // The event name and payload are copied into the closure, since the caller's view and reference
  // may be gone by the time it runs.
  ui_->post([this, event = std::string(event), payload] { deliver(std::nullopt, event, payload); });
  return {};
}

Status GtkApp::emit_to(std::string_view label, std::string_view event, const Json& payload) {
  if (!is_valid_event_name(event)) return std::unexpected(cat("invalid event name ", event));
  if (ui_->stopped()) return std::unexpected(std::string(UiThread::kStoppedError));
  ui_->post(
      [this, label = std::string(label), event = std::string(event), payload] { deliver(label, event, payload); });
  return {};
}

// The label narrows down the pages only. Native listeners hear the event whether it came from emit
// or emit_to, and aren't told the label.
void GtkApp::deliver(std::optional<std::string> label, const std::string& event, const Json& payload) {
  deliver_to_pages(label, event, payload);
  listeners_.deliver(event, payload);
}

void GtkApp::deliver_to_pages(const std::optional<std::string>& label, const std::string& event,
                              const Json& payload) {
  std::string message;
  for (auto& w : shell_windows()) {
    if (w->kind() != PageKind::App || !w->web_view()) continue;
    if (label && w->label() != *label) continue;
    if (!w->subscriptions().contains(event)) continue;
    // The message is built once, for the first window that wants it, and reused for the others;
    // with no subscriber nothing is serialised.
    if (message.empty()) message = event_message(event, payload, label);
    w->queue_page_message(message);
  }
}

ListenerId GtkApp::listen(std::string_view event, EventHandler handler) {
  return listeners_.add(event, std::move(handler));
}

void GtkApp::unlisten(ListenerId id) { listeners_.remove(id); }

void GtkApp::run_on_main(std::function<void()> fn) { ui_->post(std::move(fn)); }

void GtkApp::exit(int code) {
  {
    std::lock_guard lock(mutex_);
    // The first code wins: exit(3) followed by exit(0) leaves 3. The quit callback is still posted
    // for each call.
    if (!exit_code_) exit_code_ = code;
  }
  ui_->post([this] {
    if (quit_) quit_();
  });
}

void GtkApp::restart() {
  {
    std::lock_guard lock(mutex_);
    // Set before exit posts the quit, so whoever handles the quit already sees the request. If an
    // exit code was recorded earlier, it stays and only the flag changes.
    restart_ = true;
  }
  exit(0);
}

std::optional<int> GtkApp::exit_code() const {
  std::lock_guard lock(mutex_);
  return exit_code_;
}

bool GtkApp::restart_requested() const {
  std::lock_guard lock(mutex_);
  return restart_;
}

std::expected<posix::Vault*, std::string> GtkApp::vault() {
  std::lock_guard lock(mutex_);
  // The vault is created on first use and under the lock, so simultaneous first callers get the
  // same one. The returned pointer is borrowed: GtkApp keeps ownership. Without a key hook nothing
  // is created and each call reports the error.
  if (!vault_) {
    if (!options_.vault_key) return std::unexpected(std::string("the vault has no key hook"));
    vault_ =
        std::make_unique<posix::Vault>(posix::xdg_app_data_dir(context_.identity.identifier), options_.vault_key);
  }
  return vault_.get();
}

Status GtkApp::open_link(std::string_view url) {
  if (!options_.open_link) return std::unexpected(std::string("no link opener"));
  auto target = posix::openable_url(url);
  if (!target) return std::unexpected(target.error());
  // The opener receives the target that openable_url returned, not the caller's text.
  return options_.open_link(*target);
}

std::filesystem::path GtkApp::app_data_dir() { return posix::xdg_app_data_dir(context_.identity.identifier); }

std::filesystem::path GtkApp::resource_dir() { return posix::executable_dir(); }

std::vector<std::string> GtkApp::start_deep_links() {
  std::vector<std::string> out;
  for (std::size_t i = 1; i < options_.argv.size(); ++i) {
    const auto& arg = options_.argv[i];
    for (const auto& scheme : context_.plugins.deep_link_schemes)
      if (arg.starts_with(scheme + "://")) {
        out.push_back(arg);
        break;
      }
  }
  return out;
}

Status GtkApp::register_deep_link_scheme(std::string_view scheme) {
  auto registered = register_url_scheme_handler(scheme, context_.identity);
  // The failure is logged as well as returned, so it leaves a trace even if the caller ignores the
  // status.
  if (!registered)
    util::diag(cat("[deep-link] cannot register the handler of ", scheme, " links: ", registered.error()));
  return registered;
}

void GtkApp::pick_file(std::string title, std::vector<FileFilter> filters,
                       std::optional<std::filesystem::path> start_folder,
                       std::function<void(std::optional<std::filesystem::path>)> done) {
  // The canned answer is posted rather than given at once, so done runs later on the UI thread,
  // just as it does after a real dialog.
  if (const char* file = options_.test_file_picks ? test_file_picks_file() : nullptr) {
    ui_->post([file = std::string(file), done = std::move(done)]() mutable { done(test_file_pick(file)); });
    return;
  }
  ui_->post([this, title = std::move(title), filters = std::move(filters), start_folder = std::move(start_folder),
             done = std::move(done)]() mutable {
    // Looked up inside the posted closure, when the dialog is about to open, because the main
    // window may have come or gone since the call.
    auto main = shell_window("main");
    GtkWindow* parent = main ? main->gtk_window() : nullptr;
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new(title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", "_Cancel");
    for (const auto& f : filters)
      gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), make_file_filter(f));  // takes the floating reference
    // A folder that is gone leaves the dialog where it would open anyway.
    std::error_code ec;
    // A relative folder is ignored, and the error_code overload turns an unreadable one into false
    // instead of an exception.
    if (start_folder && start_folder->is_absolute() && std::filesystem::is_directory(*start_folder, ec))
      gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), start_folder->c_str());
    // Ownership passes to the response handler, which is connected before the dialog is shown so
    // that no response can be missed.
    auto* request = new PickRequest{std::move(done)};
    g_signal_connect(dialog, "response", G_CALLBACK(on_pick_response), request);
    // Modal only with a parent, as there is otherwise no window to block.
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), parent != nullptr);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  });
}

// The save dialog opens in the user's download folder and offers `name` there. A canned
// answer that names a folder stands for the user keeping the offered name in it.
void GtkApp::pick_save_path(std::string title, std::string name, std::vector<FileFilter> filters,
                            std::function<void(std::optional<std::filesystem::path>)> done) {
  if (const char* file = options_.test_file_picks ? test_file_picks_file() : nullptr) {
    ui_->post([file = std::string(file), name = std::move(name), done = std::move(done)]() mutable {
      auto chosen = test_file_pick(file);
      std::error_code ec;
      // With the name "notes.txt", a canned "/tmp/out" that is a folder becomes
      // "/tmp/out/notes.txt"; a path that isn't a folder is used as it stands.
      if (chosen && std::filesystem::is_directory(*chosen, ec)) *chosen /= name;
      done(std::move(chosen));
    });
    return;
  }
  ui_->post([this, title = std::move(title), name = std::move(name), filters = std::move(filters),
             done = std::move(done)]() mutable {
    auto main = shell_window("main");
    GtkWindow* parent = main ? main->gtk_window() : nullptr;
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new(title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    // GTK then asks the user before accepting a file that exists, so done hears of such a path
    // only after a yes.
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    // Null when the user has no download folder set; the dialog then opens where GTK chooses.
    if (const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD))
      gtk_file_chooser_set_current_folder(chooser, downloads);
    gtk_file_chooser_set_current_name(chooser, name.c_str());
    for (const auto& f : filters) gtk_file_chooser_add_filter(chooser, make_file_filter(f));
    auto* request = new PickRequest{std::move(done)};
    g_signal_connect(dialog, "response", G_CALLBACK(on_pick_response), request);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), parent != nullptr);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  });
}

}  // namespace kavo::platform::gtk
