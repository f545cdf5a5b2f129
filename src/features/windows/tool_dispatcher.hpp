// The tool dispatcher: one tool request of the backend (an action name and its params)
// parsed, carried out by the action provider, timed and logged as one line.
#pragma once

#include <memory>
#include <string>

#include "features/windows/action_provider.hpp"
#include "platform/shell/command_call.hpp"
#include "platform/shell/shell.hpp"
#include "runtime/runtime.hpp"
#include "util/json_fwd.hpp"

namespace kavo::windows {

// True when `action` was parsed and carried out. Writes "[tool_dispatch] ok action={}
// latency_ms={}" or "[tool_dispatch] err action={} error={} latency_ms={}", the error
// being "unknown action: '{}'" or "action '{}' failed: {provider's text}". Control
// characters of the name and the error are written escaped, so the line stays one line.
runtime::Task<bool> dispatch_tool(const ActionProvider& provider, std::string action, util::Json params);

// The command: answers true or false, never an error of its own.
runtime::Task<platform::shell::CommandResult> dispatch_tool_command(platform::shell::App& app, std::string action,
                                                                    util::Json params,
                                                                    std::shared_ptr<WindowsActionProvider> provider);

}  // namespace kavo::windows
