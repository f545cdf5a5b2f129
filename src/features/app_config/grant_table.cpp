#include "features/app_config/grant_table.hpp"

#include <array>

#include "features/app_config/app_config.hpp"

namespace kavo::app_config {

namespace {

// The shell's default set, granted to both app windows.
constexpr auto kBoth = std::to_array<std::string_view>({
    // application information
    "app:bundle_type", "app:identifier", "app:name", "app:version", "app:shell_version",
    "app:supports_multiple_windows", "app:register_listener", "app:remove_listener",
    // events
    "event:emit", "event:emit_to", "event:listen", "event:unlisten",
    // images
    "image:from_bytes", "image:from_path", "image:new", "image:rgba", "image:size",
    // menus
    "menu:new", "menu:create_default", "menu:get", "menu:append", "menu:prepend", "menu:insert", "menu:remove",
    "menu:remove_at", "menu:items", "menu:text", "menu:set_text", "menu:is_checked", "menu:set_checked",
    "menu:is_enabled", "menu:set_enabled", "menu:set_accelerator", "menu:set_icon", "menu:popup",
    "menu:set_as_app_menu", "menu:set_as_window_menu", "menu:set_as_windows_menu", "menu:set_as_help_menu",
    // paths
    "path:basename", "path:dirname", "path:extname", "path:is_absolute", "path:join", "path:normalize",
    "path:resolve", "path:resolve_directory",
    // resources
    "resources:close",
    // tray icon
    "tray:new", "tray:get_by_id", "tray:remove_by_id", "tray:set_icon", "tray:set_icon_as_template",
    "tray:set_icon_with_template", "tray:set_menu", "tray:set_title", "tray:set_tooltip", "tray:set_visible",
    "tray:set_show_menu_on_left_click", "tray:set_temp_dir_path",
    // web views
    "webview:get_all_webviews", "webview:position", "webview:size", "webview:toggle_devtools",
    // windows
    "window:get_all_windows", "window:inner_position", "window:outer_position", "window:inner_size",
    "window:outer_size", "window:scale_factor", "window:current_monitor", "window:primary_monitor",
    "window:available_monitors", "window:monitor_from_point", "window:cursor_position", "window:title",
    "window:theme", "window:activity_name", "window:scene_identifier", "window:is_always_on_top",
    "window:is_closable", "window:is_decorated", "window:is_enabled", "window:is_focused", "window:is_fullscreen",
    "window:is_maximizable", "window:is_maximized", "window:is_minimizable", "window:is_minimized",
    "window:is_resizable", "window:is_visible", "window:toggle_maximize", "window:set_position",
});

constexpr auto kMainOnly = std::to_array<std::string_view>({
    "deep_link:get_current",
    "dialog:open", "dialog:save_file",
    "process:exit", "process:restart",
    "opener:open_url",
    "vault:initialize", "vault:load_client", "vault:create_client", "vault:get_store_record",
    "vault:save_store_record", "vault:remove_store_record", "vault:save", "vault:save_secret",
    "vault:execute_procedure",
    "updater:check", "updater:download", "updater:install", "updater:download_and_install",
    "webview:create_webview_window",
    "window:close", "window:hide", "window:show", "window:set_focus", "window:set_size", "window:unminimize",
});

constexpr auto kPopupOnly = std::to_array<std::string_view>({
    "window:start_dragging", "window:set_ignore_cursor_events",
});

}  // namespace

std::span<const std::string_view> operations_for_both() { return kBoth; }
std::span<const std::string_view> operations_for_main_only() { return kMainOnly; }
std::span<const std::string_view> operations_for_popup_only() { return kPopupOnly; }

std::vector<platform::shell::Grant> window_grants() {
  platform::shell::Grant hub{std::string(kMainLabel), {kBoth.begin(), kBoth.end()}, {}};
  hub.operations.insert(hub.operations.end(), kMainOnly.begin(), kMainOnly.end());
  // The hub places and shows the browser pane and may bring the overlay forward; the
  // overlay acts on its own window only.
  hub.other_windows = {std::string(kBrowserPaneLabel), std::string(kPopupLabel)};
  platform::shell::Grant overlay{std::string(kPopupLabel), {kBoth.begin(), kBoth.end()}, {}};
  overlay.operations.insert(overlay.operations.end(), kPopupOnly.begin(), kPopupOnly.end());
  return {std::move(hub), std::move(overlay)};
}

}  // namespace kavo::app_config
