// The grant table: which shell component operations each app window may call.
//
// Components: app, deep_link, dialog, event, image, menu, path, process,
// resources, opener, vault, tray, updater, webview, window. The full list is
// the three tables in grant_table.cpp; the rules that read them are in
// platform/shell/grants.hpp. The browser pane has no grant.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "platform/shell/app_context.hpp"

namespace kavo::app_config {

// Operations granted to `main` and `popup` alike, to `main` only, to `popup` only.
std::span<const std::string_view> operations_for_both();
std::span<const std::string_view> operations_for_main_only();
std::span<const std::string_view> operations_for_popup_only();

// One grant for `main` and one for `popup`, in that order.
std::vector<platform::shell::Grant> window_grants();

}  // namespace kavo::app_config
