// The pieces of process start-up that run() strings together, each testable alone,
// plus two small services: the data folder and the vault key hook.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "platform/shell/shell.hpp"
#include "runtime/runtime.hpp"

namespace kavo::app {

using platform::shell::App;
using platform::shell::Status;
using platform::shell::WindowEvent;

inline constexpr std::string_view kBrowserArgsVar = "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS";
inline constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;

// Sets the environment variable `name` to `value` only when it is absent.
// Error: "failed to set environment variable `{name}` to `{value}`: {system error}".
Status set_env_default(std::string_view name, std::string_view value);

// WebKit opens its inspector servers (WebDriver's, and the HTTP one) on the addresses in
// these variables; whoever reaches them may inspect and drive the pages.
inline constexpr std::array<std::string_view, 2> kInspectorServerVars = {"WEBKIT_INSPECTOR_SERVER",
                                                                          "WEBKIT_INSPECTOR_HTTP_SERVER"};

// Removes the inspector server variables from the environment unless `args` (the
// arguments after the program name) hold exactly `automation_arg`. Call it before any
// thread starts.
void keep_inspector_servers_only_with(std::string_view automation_arg, std::span<const std::string> args);

// A close request on exactly "main" exits the application with code 0; every
// other window and event is ignored. The close itself is not prevented.
void handle_window_event(App& app, const WindowEvent& event);

// The hub's page gone (web process ended, reloaded): a capture the page started is
// stopped on `executor` (nothing happens without a pipeline).
void stop_capture_when_hub_page_goes(App& app, const WindowEvent& event, runtime::Executor executor);

// The vault key: SHA-256 over the password bytes followed by the build's salt.
std::array<std::uint8_t, 32> vault_key_from_password(std::span<const std::uint8_t> password);

// The application data folder (not created here).
std::filesystem::path app_data_dir(App& app);

// Creates the data folder `dir` when it is missing and leaves it open to its owner only
// (0700), also when it already existed: the web view keeps its storage below it. A relative
// `dir` (no data folder could be found) is left alone. Error: "cannot prepare the data folder
// {dir}: {system error}".
Status make_private_data_dir(const std::filesystem::path& dir);

// Runs `fn` on a thread of its own with an 8 MiB stack and waits for it.
// Error: "unable to create thread with 8MiB stack".
Status run_on_context_thread(std::function<void()> fn);

// Flushes stdout and stderr and ends the process with `code` at once: no destructors,
// so threads that still run (runtime workers, hook threads) are never torn down under load.
[[noreturn]] void end_process(int code);

// Writes `message` as one line on stderr and ends the process with exit code 101.
[[noreturn]] void fatal(std::string_view message);

}  // namespace kavo::app
