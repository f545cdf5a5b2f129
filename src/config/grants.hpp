// Which window may call which shell component operation.
//
// Operation names are "<component>:<operation>", both parts snake_case
// ("window:show", "deep_link:get_current", "vault:save_store_record").
// A page calls one as invoke("plugin:<component>|<operation>", args);
// component_operation_name() maps that command to the operation name.
// Components: app, deep_link, dialog, event, image, menu, path, process,
// resources, opener, vault, tray, updater, webview, window. The full list is
// the three tables in grants.cpp.
//
// Grants apply to the app's own pages only; the browser pane has none.
// Application commands (start_mic, ...) are not in the grant table.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/app_context.hpp"

namespace kavo::config {

// Operations granted to `main` and `popup` alike, to `main` only, to `popup` only.
std::span<const std::string_view> operations_for_both();
std::span<const std::string_view> operations_for_main_only();
std::span<const std::string_view> operations_for_popup_only();

// One grant for `main` and one for `popup`, in that order.
std::vector<platform::shell::Grant> window_grants();

// A component operation is allowed only when a grant names exactly `label`,
// lists `operation`, and the calling page is one of the app's own pages.
bool grant_allows(const std::vector<platform::shell::Grant>& grants, std::string_view label, bool app_origin,
                  std::string_view operation);

// Application commands: every window but the browser pane, on the app's own pages.
bool app_command_allowed(std::string_view label, bool app_origin);

// The error a refused call answers: "Command {command} not allowed by ACL",
// with the command as the page named it.
std::string acl_refusal(std::string_view command);

// "plugin:window|show" -> "window:show"; nullopt for an application command or a
// malformed name (parts must be non-empty [a-z0-9_]).
std::optional<std::string> component_operation_name(std::string_view command);

}  // namespace kavo::config
