// The desktop shell on GTK 3 + WebKitGTK 4.1.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/app_context.hpp"
#include "platform/posix/vault.hpp"
#include "platform/shell/shell.hpp"

namespace kavo::platform::gtk {

// With this argument and WebKitWebDriver's WEBKIT_INSPECTOR_SERVER in the environment,
// a WebDriver session may drive the app's pages; without either, none can.
inline constexpr std::string_view kAutomationArg = "--automation";

struct ShellOptions {
  std::vector<std::string> argv;
  // Runs on the UI thread as soon as the App exists, before the windows are created.
  std::function<void(shell::App&)> on_started;
  // The vault plugin's key hook: password bytes -> 32-byte snapshot key. Without it
  // every vault operation fails.
  posix::VaultKeyFn vault_key;
  // Hands a checked link to the desktop (opener component, external navigations); an
  // error when it was not taken. Without it no link is opened.
  std::function<std::expected<void, std::string>(std::string_view)> open_link;
  // Test builds only: while $KAVO_TEST_FILE_PICKS is set, a file dialog does not show; it
  // answers the path held in the file that names (blank: cancelled), read at each pick.
  bool test_file_picks = false;
};

inline constexpr std::string_view kTestFilePicksVar = "KAVO_TEST_FILE_PICKS";

// Builds the application from `context`, creates the configured windows at the
// loop's first event, runs hooks.setup, then runs the event loop until exit.
// Returns the exit code the application asked for.
int run_shell(const shell::AppContext& context, shell::Hooks hooks, ShellOptions options);

}  // namespace kavo::platform::gtk
