// The desktop shell on GTK 3 + WebKitGTK 4.1.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/shell/app_context.hpp"
#include "platform/shell/plugins/vault.hpp"
#include "platform/shell/shell.hpp"

namespace kavo::platform::gtk {

struct ShellOptions {
  std::vector<std::string> argv;
  // Runs on the UI thread as soon as the App exists, before the windows are created.
  std::function<void(shell::App&)> on_started;
  // The vault plugin's key hook: password bytes -> 32-byte snapshot key. Without it
  // every vault operation fails.
  shell::plugins::VaultKeyFn vault_key;
};

// Builds the application from `context`, creates the configured windows at the
// loop's first event, runs hooks.setup, then runs the event loop until exit.
// Returns the exit code the application asked for.
int run_shell(const shell::AppContext& context, shell::Hooks hooks, ShellOptions options);

}  // namespace kavo::platform::gtk
