// The running application on GTK: its windows, events to pages and native
// listeners, exit and restart, file dialogs and deep links.
#pragma once

#include <mutex>

#include "platform/gtk/gtk_shell.hpp"
#include "platform/gtk/gtk_window.hpp"
#include "platform/shell/listener_registry.hpp"
#include "platform/shell/window_event_listeners.hpp"

namespace kavo::platform::gtk {

class GtkApp final : public App {
public:
  GtkApp(const AppContext& context, Hooks hooks, ShellOptions options, std::shared_ptr<UiThread> ui);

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

  // Shell internals.
  UiThread& ui() { return *ui_; }
  const std::shared_ptr<UiThread>& ui_ptr() const { return ui_; }
  const AppContext& context() const { return context_; }
  const ShellOptions& options() const { return options_; }
  Hooks& hooks() { return hooks_; }
  std::shared_ptr<GtkShellWindow> shell_window(std::string_view label);
  std::vector<std::shared_ptr<GtkShellWindow>> shell_windows();
  void add_window(std::shared_ptr<GtkShellWindow> window);
  void remove_window(std::string_view label);  // UI thread, when its toplevel is destroyed
  // Runs the window-event hook, then the listeners, then tells the window's page (UI
  // thread); silent once the loop has ended.
  void window_event(const WindowEvent& event);
  // The key filter in force; null when none is set.
  std::shared_ptr<const KeyFilter> key_filter() const;
  // The code exit() asked for, and whether restart() asked for a new process.
  std::optional<int> exit_code() const;
  bool restart_requested() const;
  void set_quit(std::function<void()> quit) { quit_ = std::move(quit); }
  // The vault plugin, made on first use; an error without a key hook.
  std::expected<posix::Vault*, std::string> vault();
  // Opens an http, https or mailto link with the desktop's application.
  Status open_link(std::string_view url);

private:
  void deliver(std::optional<std::string> label, const std::string& event, const Json& payload);
  void deliver_to_pages(const std::optional<std::string>& label, const std::string& event, const Json& payload);

  const AppContext context_;
  Hooks hooks_;
  const ShellOptions options_;
  std::shared_ptr<UiThread> ui_;
  std::function<void()> quit_;  // UI thread
  ListenerRegistry listeners_;
  shell::WindowEventListeners window_listeners_;

  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<GtkShellWindow>> windows_;
  std::optional<int> exit_code_;
  bool restart_ = false;
  std::unique_ptr<posix::Vault> vault_;
  std::shared_ptr<const KeyFilter> key_filter_;
};

}  // namespace kavo::platform::gtk
