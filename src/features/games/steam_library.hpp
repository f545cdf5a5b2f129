// The local Steam libraries: the Steam folder, the libraries its libraryfolders.vdf
// lists and the apps their appmanifest_<id>.acf files describe. Read afresh on every
// call, but for the unchanged files a cache holds; anything that cannot be read is
// skipped silently.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "features/games/executable_validation.hpp"

namespace kavo::games {

struct SteamInstalledApp {
  std::uint32_t app_id = 0;
  std::string name;
  std::string installdir;
  std::filesystem::path install_path;  // library / steamapps / common / installdir
  std::filesystem::path library_path;
  // Steam's own runtime or compatibility tool (Proton): a Linux tool id, or an install
  // folder holding toolmanifest.vdf. Never a game, and nothing running in it is one.
  bool steam_tool = false;
  // Whether install_path was there (links followed) when the scan looked; unset when it
  // did not look, and the pass asks the file system itself.
  std::optional<bool> install_path_found;
  bool operator==(const SteamInstalledApp&) const = default;
};

// Larger files are not Steam's and are skipped.
inline constexpr std::uintmax_t kMaxSteamFileBytes = 4 * 1024 * 1024;

// Every pair of backslashes becomes one, left to right; nothing else is decoded.
std::string unescape_vdf_string(std::string_view raw);

// The values that follow each "path" key of a library list, unescaped, in file order.
std::vector<std::string> vdf_library_paths(std::string_view text);

// A manifest's key-value pairs in file order (keys at any depth; section names skipped).
std::vector<std::pair<std::string, std::string>> vdf_pairs(std::string_view text);

struct SteamManifest {
  std::uint32_t app_id = 0;
  std::string name;
  std::string installdir;
  bool operator==(const SteamManifest&) const = default;
};
// The last appid, name and installdir of a manifest; nullopt without a valid app id, a
// name or an install folder.
std::optional<SteamManifest> parse_app_manifest(std::string_view text);

// "+570" and "570" give 570; anything else, or above 4294967295, gives nullopt.
std::optional<std::uint32_t> parse_app_id(std::string_view value);

// Paths compared component by component, either separator counting, a drive letter
// in any case. The scan resolves host paths first (links, "..").
bool same_library_path(std::string_view a, std::string_view b);

// The Steam folders tried in order: "ProgramFiles(x86)"/Steam, "ProgramFiles"/Steam,
// then ~/.steam/steam, ~/.local/share/Steam and Flatpak's Steam under $HOME.
std::vector<std::filesystem::path> steam_root_candidates(const FileSystemFacts& env);

// The first candidate holding steam.exe or steamapps; nullopt when none does.
std::optional<std::filesystem::path> find_steam_root(const FileSystemFacts& env);

// What one scan read, for the next: a manifest that is still the same file (device,
// inode, size and modification time) and was already a few seconds old when it was read
// is not read again; nor is an install folder looked into again while it is unchanged.
// The holder lets one scan at a time use it.
struct SteamManifestCache {
  struct Entry {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modified_ns = 0;
    std::optional<SteamManifest> manifest;  // nullopt: unreadable or not a manifest
    std::uint64_t scan = 0;                 // the last scan that listed it
  };
  std::unordered_map<std::string, Entry> entries;  // by manifest path
  // Whether an install folder holds toolmanifest.vdf, while the folder keeps its device,
  // inode and modification time (an entry added or removed changes that time).
  struct Folder {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t modified_ns = 0;
    bool tool_manifest = false;
    std::uint64_t scan = 0;  // the last scan that listed its app
  };
  std::unordered_map<std::string, Folder> folders;  // by install path
  std::uint64_t scans = 0;
  // The previous scan's apps, handed back by its caller: an app read again in the same
  // order, library and manifest values takes its paths and texts from there.
  std::vector<SteamInstalledApp> previous_apps;
};

// Every app of every library, libraries in list order (the root first), manifests in
// directory order; a library that is a host path is taken as the folder it resolves to,
// so one reached through a link is scanned once. Never fails.
std::vector<SteamInstalledApp> steam_library_scan(const FileSystemFacts& env = real_file_system_facts(),
                                                  SteamManifestCache* cache = nullptr);

// Each app's install path as text, ASCII letters lowered, with a pointer to the app.
std::vector<std::pair<std::string, const SteamInstalledApp*>> steam_app_prefixes(
    const std::vector<SteamInstalledApp>& apps);

}  // namespace kavo::games
