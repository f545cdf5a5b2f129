// The application configuration: identity, windows, grants, file scopes,
// plugin settings and icon, built once at start-up from the asset table.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "platform/shell/app_context.hpp"

namespace kavo::app_config {

inline constexpr std::string_view kMainLabel = "main";
inline constexpr std::string_view kPopupLabel = "popup";
inline constexpr std::string_view kBrowserPaneLabel = "kavo-browser-pane";
inline constexpr std::string_view kIdentifier = "com.kavomate.shell";
// Extra engine arguments of every window: pages may start audio without a gesture.
inline constexpr std::string_view kBrowserArgs = "--autoplay-policy=no-user-gesture-required";
// The most bytes of a document a page hands to the save dialog (the guide's are a few KB).
inline constexpr std::size_t kSaveableFileMaxBytes = 256 * 1024;

// The folders the file scopes are rooted in.
struct AppFolders {
  std::filesystem::path resources;  // bundled resources (beside the executable)
  std::filesystem::path app_data;   // the per-user data folder
};

// The context the shell is built from. Fails only when `assets` has no "/index.html".
std::expected<platform::shell::AppContext, std::string> generated_app_context(
    std::span<const platform::shell::EmbeddedAsset> assets, const AppFolders& folders);

// The 32 x 32 RGBA window icon of `main` and `popup` (also assets/icons/32x32.png).
platform::shell::Icon app_icon();

}  // namespace kavo::app_config
