// The docked browser pane (`kavo-browser-pane`): load a URL, step through its history,
// read the URL it shows.
#pragma once

#include <string>
#include <string_view>

#include "platform/shell/command_call.hpp"
#include "platform/shell/shell.hpp"

namespace kavo::windows {

inline constexpr std::string_view kBrowserPane = "kavo-browser-pane";

// Loads an absolute http or https URL; other schemes are refused as bad urls.
platform::shell::CommandResult browser_pane_navigate(platform::shell::App& app, std::string url);
// "back" or "forward", exactly.
platform::shell::CommandResult browser_pane_history(platform::shell::App& app, std::string direction);
platform::shell::CommandResult browser_pane_current_url(platform::shell::App& app);

// Test builds route named hosts of the pane to local servers: `host_map` holds
// "host=127.0.0.1:port" pairs joined by ","; it is empty in shipped builds, where both
// functions return the URL unchanged. Routing swaps a mapped host (any port) for its
// address; unrouting swaps an exact address back for its host.
std::string route_pane_url(std::string_view url, std::string_view host_map);
std::string unroute_pane_url(std::string_view url, std::string_view host_map);

}  // namespace kavo::windows
