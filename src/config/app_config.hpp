// The application configuration: identity, windows, grants, file scopes,
// plugin settings and icon, built once at start-up from the asset table.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "platform/shell/app_context.hpp"

namespace kavo::config {

inline constexpr std::string_view kMainLabel = "main";
inline constexpr std::string_view kPopupLabel = "popup";
inline constexpr std::string_view kBrowserPaneLabel = "kavo-browser-pane";
inline constexpr std::string_view kIdentifier = "com.kavomate.shell";
// Extra engine arguments of every window: pages may start audio without a gesture.
inline constexpr std::string_view kBrowserArgs = "--autoplay-policy=no-user-gesture-required";

// The context the shell is built from. Fails only when `assets` has no "/index.html".
std::expected<platform::shell::AppContext, std::string> generated_app_context(
    std::span<const platform::shell::EmbeddedAsset> assets);

// The 32 x 32 RGBA window icon of `main` and `popup` (also assets/icons/32x32.png).
platform::shell::Icon app_icon();

}  // namespace kavo::config
