// The values the game rules run on, Windows and Linux side by side. The rules themselves
// (deny list, heuristic, default paths, Steam scan, launch) exist once; on Linux they also
// take the Linux values, so Steam on Linux, Proton and Wine find the same games.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace kavo::games {

struct PlatformValues {
  // Steam app ids never reported. Windows: the Spacewar test app and the redistributables;
  // Linux: the runtimes and compatibility tools (any install folder with a
  // toolmanifest.vdf counts as one as well).
  std::span<const std::uint32_t> excluded_steam_apps;
  // Lower-case executable names that are never a game ("node" and "node.exe" alike).
  std::span<const std::string_view> deny_names;
  // Interpreters whose program carries its version in the name ("python3.11").
  std::span<const std::string_view> versioned_interpreters;
  // System folders (Windows: from SystemRoot and WINDIR, "c:\windows" without them).
  std::span<const std::string_view> system_directories;
  // Where Steam is. Windows: the variables naming the Program Files folders that hold
  // "Steam"; Linux: folders under $HOME.
  std::span<const std::string_view> steam_roots;
  // Windows: "%PROGRAMFILES%" and the like name environment variables; Linux: the same
  // placeholders name folders inside each Wine prefix (below its drive_c, "*" any user).
  std::span<const std::string_view> placeholder_targets;
  // Linux only: where Wine prefixes lie (under $HOME; "*" any one folder). A prefix is a
  // folder holding drive_c.
  std::span<const std::string_view> wine_prefix_folders;
  // The heuristic's "games_root": drive letters with \games\ or \steamlibrary\ on Windows;
  // on Linux a folder named games below these tops (or $HOME), and the launchers' folders.
  std::span<const std::string_view> games_root_tops;
  std::span<const std::string_view> games_root_fragments;
};

// The placeholders of the known games' default paths, in the order they are tried.
inline constexpr std::string_view kDefaultPathPlaceholders[] = {"%PROGRAMFILES(X86)%", "%PROGRAMFILES%",
                                                               "%LOCALAPPDATA%"};

const PlatformValues& windows_values();
const PlatformValues& linux_values();

// Whether an app id is Steam's own on either platform.
bool is_windows_excluded_steam_app(std::uint32_t app_id);
bool is_linux_steam_tool(std::uint32_t app_id);

}  // namespace kavo::games
