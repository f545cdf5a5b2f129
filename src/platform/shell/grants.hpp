// Which window may call which shell component operation, and which may call
// application commands.
//
// Operation names are "<component>:<operation>", both parts snake_case
// ("window:show", "deep_link:get_current", "vault:save_store_record").
// A page calls one as invoke("plugin:<component>|<operation>", args);
// component_operation_name() maps that command to the operation name.
// The grant table itself is application data (AppContext::grants).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/app_context.hpp"

namespace kavo::platform::shell {

// A component operation is allowed only when a grant names exactly `label`,
// lists `operation`, and the calling page is one of the app's own pages.
bool grant_allows(const std::vector<Grant>& grants, std::string_view label, bool app_origin,
                  std::string_view operation);

// Whether a page of window `caller` may point a window operation at window `target`
// (its `label`): its own window always, another only when its grant lists it.
bool window_target_allowed(const std::vector<Grant>& grants, std::string_view caller, std::string_view target);

// "window {caller} may not act on window {target}".
std::string window_target_refusal(std::string_view caller, std::string_view target);

// Application commands (start_mic, ...): every window that has a grant, on the
// app's own pages. A window without a grant (the browser pane) calls nothing.
bool app_command_allowed(const std::vector<Grant>& grants, std::string_view label, bool app_origin);

// The error a refused call answers: "Command {command} not allowed by ACL",
// with the command as the page named it.
std::string acl_refusal(std::string_view command);

// "plugin:window|show" -> "window:show"; nullopt for an application command or a
// malformed name (parts must be non-empty [a-z0-9_]).
std::optional<std::string> component_operation_name(std::string_view command);

}  // namespace kavo::platform::shell
