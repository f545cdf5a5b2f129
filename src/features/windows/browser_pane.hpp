// The docked browser pane (`kavo-browser-pane`): load a URL, step through its history,
// read the URL it shows.
#pragma once

#include <string>

#include "platform/shell/command_call.hpp"
#include "platform/shell/shell.hpp"

namespace kavo::windows {

inline constexpr std::string_view kBrowserPane = "kavo-browser-pane";

// Loads an absolute http or https URL; other schemes are refused as bad urls.
platform::shell::CommandResult browser_pane_navigate(platform::shell::App& app, std::string url);
// "back" or "forward", exactly.
platform::shell::CommandResult browser_pane_history(platform::shell::App& app, std::string direction);
platform::shell::CommandResult browser_pane_current_url(platform::shell::App& app);

}  // namespace kavo::windows
