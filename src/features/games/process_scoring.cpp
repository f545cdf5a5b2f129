/*
 * Judges a running process nobody else has claimed and either drops it or gives it a confidence, a
 * reason and a display name. Control starts in the scoring function: name checks come first, then
 * the ignore entries, then the folder checks on the normalised path. What survives is rated on
 * three signals: the tag of its location, whether its folder resembles the executable, and its
 * memory use. The text helpers return views into the caller's path, so that path must outlive
 * them. The lookup sets are built on first use from constant tables and do not change afterwards.
 */
#include "features/games/process_scoring.hpp"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "features/games/executable_validation.hpp"
#include "features/games/platform_values.hpp"
#include "features/games/store_operations.hpp"
#include "util/text.hpp"

namespace kavo::games {

namespace {

// Entries must be lower-case and end in ".exe": the lookup cuts four characters off each one
// without checking, so an entry lacking the suffix would lose part of its name.
constexpr auto kDetectionDenyList = std::to_array<std::string_view>({
    "wsl.exe", "wslhost.exe", "wslservice.exe", "vmmem.exe", "vmmemwsl.exe", "msrdc.exe", "dockerdesktop.exe",
    "com.docker.service.exe", "steelseriesengine.exe", "steelseriesengineclient.exe", "steelseriescloud.exe",
    "sse3client.exe", "sse3service.exe", "ssprism.exe", "steelseriesprism.exe", "razer central.exe",
    "razercortex.exe", "razersynapse3service.exe", "rzsynapse.exe", "lghub.exe", "lghub_agent.exe", "icuetray.exe",
    "icue.exe", "icuelaunch.exe", "msedgewebview2.exe", "msedgeupdate.exe", "msedgeupdatecore.exe", "onedrive.exe",
    "msteams.exe", "ms-teams.exe", "searchapp.exe", "searchhost.exe", "searchindexer.exe",
    "startmenuexperiencehost.exe", "applicationframehost.exe", "shellexperiencehost.exe", "runtimebroker.exe",
    "ctfmon.exe", "googleupdate.exe", "googlecrashhandler.exe", "googlecrashhandler64.exe", "yandex.exe",
    "yandexbrowser.exe", "code.exe", "code - insiders.exe",
    // The C++ toolchain's installer and language server.
    "vs_installer.exe", "clangd.exe",
    "dotnet.exe", "msbuild.exe"});

// Matched anywhere in the lowered file name, so "foo_helper64.exe" is caught by "_helper". Entries
// that spell out ".exe" only catch names carrying that suffix.
constexpr auto kSupportNameFragments = std::to_array<std::string_view>({
    "crashreporter", "crashpad", "crashhandler", "webhelper", "_helper", "updater", "update.exe", "_service",
    "service.exe", "_host", "host.exe", "_daemon", "daemon.exe", "_agent", "agent.exe", "tray.exe", "notifier",
    "installer", "setup.exe", "uninstall"});

// Each entry starts and ends with a backslash and spans one or two folders. The set lookup tries
// no longer spans, so an entry of three folders would go unnoticed on ordinary paths.
constexpr auto kNonGamePathFragments = std::to_array<std::string_view>({
    "\\windowsapps\\", "\\system32\\", "\\syswow64\\", "\\sysnative\\", "\\common files\\",
    "\\nvidia corporation\\", "\\nvidia\\", "\\amd\\", "\\intel\\", "\\realtek\\", "\\steelseries\\", "\\razer\\",
    "\\logitech\\", "\\corsair\\", "\\msi\\", "\\asus\\", "\\hp\\", "\\dell\\", "\\lenovo\\", "\\microsoft\\edge\\",
    "\\microsoft\\onedrive\\", "\\microsoft\\teams\\", "\\microsoft\\windows defender\\", "\\microsoft vs code\\",
    "\\microsoft visual studio\\", "\\google\\chrome\\", "\\google\\update\\", "\\mozilla firefox\\", "\\opera\\",
    "\\brave-browser\\", "\\discord\\", "\\spotify\\", "\\vscode\\", "\\node_modules\\",
    // The C++ toolchain's package cache and toolchain installs in the user's profile.
    "\\.conan2\\", "\\vcpkg\\",
    "\\python\\", "\\python3\\", "\\anaconda3\\", "\\miniconda3\\", "\\java\\", "\\jdk\\", "\\jre\\", "\\dotnet\\",
    "\\.dotnet\\", "\\docker\\", "\\wsl\\", "\\windowspowershell\\", "\\powershell\\", "\\git\\"});

// Compared as prefixes of the first folder below Program Files, so "microsoft" also covers
// "microsoft office", and a short entry covers every folder name that begins with it.
constexpr auto kExcludedVendorFolders = std::to_array<std::string_view>({
    "microsoft", "common files", "windows", "internet explorer", "git", "nodejs", "python", "java", "amd", "nvidia",
    "intel", "windowsapps", "windows defender", "windows security", "steelseries", "razer", "logitech", "corsair",
    "msi", "asus", "hp", "dell", "lenovo", "realtek", "docker"});

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Strips repeatedly, so "foo.exe.exe" becomes "foo". Only the lower-case suffix is recognised.
std::string_view without_exe_suffixes(std::string_view s) {
  while (s.ends_with(".exe")) s.remove_suffix(4);
  return s;
}

// The last component and the one before it of a path with either separator.
struct Parents {
  std::optional<std::string_view> parent;
  std::optional<std::string_view> grandparent;
};
// For "D:\Games\Foo\foo.exe" the parent is "Foo" and the grandparent "Games". For "D:\foo.exe"
// both stay empty, because a drive is not a folder name.
Parents parent_names(std::string_view path) {
  auto is_sep = [](char c) { return c == '/' || c == '\\'; };
  auto strip = [&](std::string_view p) {
    while (p.size() > 1 && is_sep(p.back())) p.remove_suffix(1);
    return p;
  };
  auto dir_of = [&](std::string_view p) -> std::optional<std::string_view> {
    p = strip(p);
    const auto pos = p.find_last_of("/\\");
    if (pos == std::string_view::npos) return std::nullopt;
    // For a file directly below the root this is an empty string, which the name lookup then turns
    // into no name.
    return p.substr(0, pos);
  };
  auto last = [&](std::string_view p) -> std::optional<std::string_view> {
    p = strip(p);
    const auto pos = p.find_last_of("/\\");
    std::string_view name = pos == std::string_view::npos ? p : p.substr(pos + 1);
    // A drive ("D:") or the root has no folder name.
    if (name.empty() || is_sep(name.back()) || (name.size() == 2 && name[1] == ':')) return std::nullopt;
    return name;
  };
  Parents out;
  if (auto dir = dir_of(path)) {
    out.parent = last(*dir);
    if (auto up = dir_of(*dir)) out.grandparent = last(*up);
  }
  return out;
}

bool linux_games_root(std::string_view p, std::string_view home) {
  auto below = [&](std::string_view top) {
    // The size check keeps a bare "\" as home from making the whole file system count as being
    // below it.
    if (top.size() < 2 || !p.starts_with(top)) return false;
    // Keeping the top's closing backslash lets a games folder directly below it match:
    // "\mnt\games\foo" leaves "\games\foo", which contains "\games\".
    const std::string_view rest = p.substr(top.size() - 1);  // from the separator on
    return contains(rest, "\\games\\") || contains(rest, "\\steamlibrary\\");
  };
  if (std::ranges::any_of(linux_values().games_root_tops, below)) return true;
  if (!home.empty() && home.front() == '\\') {
    std::string top(home);
    if (top.back() != '\\') top += '\\';
    if (below(top)) return true;
  }
  return std::ranges::any_of(linux_values().games_root_fragments, [&](std::string_view f) { return contains(p, f); });
}

}  // namespace

bool is_detection_denylisted(std::string_view lowered) {
  if (is_denylisted(lowered)) return true;
  static const std::unordered_set<std::string_view> kStems = [] {
    std::unordered_set<std::string_view> stems;
    for (auto n : kDetectionDenyList) stems.insert(n.substr(0, n.size() - 4));
    return stems;
  }();
  // One suffix is removed here, so "code" and "code.exe" meet the same stem.
  const std::string_view stem = lowered.ends_with(".exe") ? lowered.substr(0, lowered.size() - 4) : lowered;
  return kStems.contains(stem);
}

// Whether a normalised path contains one of the NonGamePathFragments: each is one folder
// or two neighbouring ones between backslashes, so the path's inner components are looked
// up instead of searching it fifty times.
bool has_non_game_folder(std::string_view p) {
  static const std::unordered_set<std::string_view> kFragments(kNonGamePathFragments.begin(),
                                                              kNonGamePathFragments.end());
  // Positions of the backslashes; a fragment spans from one of them to a later one.
  std::size_t seps[64];
  std::size_t n = 0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (p[i] != '\\') continue;
    // The position buffer is full at the 65th backslash; the plain search gives the answer instead
    // of ignoring the deeper folders.
    if (n == std::size(seps)) {  // a path this deep is searched the plain way
      return std::ranges::any_of(kNonGamePathFragments, [&](std::string_view f) { return contains(p, f); });
    }
    seps[n++] = i;
  }
  // Neighbouring separators enclose one folder, those two apart enclose two. The extra character
  // in the length keeps the closing backslash, which the fragments also have. The file name is
  // never tested, as no backslash follows it.
  for (std::size_t a = 0; a < n; ++a)
    for (std::size_t b = a + 1; b < n && b <= a + 2; ++b)
      if (kFragments.contains(p.substr(seps[a], seps[b] - seps[a] + 1))) return true;
  return false;
}

// The order decides the tag: a Steam library inside "d:\games\" or Program Files is still
// "steam_library", because the specific stores are tested before the general places.
std::optional<PathTag> classify_path_tag(std::string_view p, std::string_view home) {
  if (contains(p, "\\steamapps\\common\\")) return PathTag{"steam_library", true};
  if (contains(p, "\\epic games\\") || contains(p, "\\epicgames\\")) return PathTag{"epic_library", true};
  if (contains(p, "\\gog galaxy\\games\\") || contains(p, "\\gog games\\")) return PathTag{"gog_library", true};
  if (contains(p, "\\xboxgames\\")) return PathTag{"xbox_library", true};
  if (contains(p, "\\battle.net\\") || contains(p, "\\blizzard\\")) return PathTag{"battlenet_library", true};
  if (contains(p, "\\riot games\\")) return PathTag{"riot_library", true};
  if (std::ranges::any_of(windows_values().games_root_tops, [&](std::string_view top) { return p.starts_with(top); }))
    return PathTag{"games_root", true};
  if (linux_games_root(p, home)) return PathTag{"games_root", true};

  std::string_view marker = "\\program files\\";
  auto pos = p.find(marker);
  if (pos == std::string_view::npos) {
    marker = "\\program files (x86)\\";
    pos = p.find(marker);
  }
  if (pos == std::string_view::npos) return std::nullopt;
  std::string_view first = p.substr(pos + marker.size());
  // Without a further backslash this keeps the rest of the path, so for a program lying directly
  // in Program Files the file name itself is compared with the vendors.
  first = first.substr(0, first.find('\\'));
  if (first.empty()) return std::nullopt;
  if (std::ranges::any_of(kExcludedVendorFolders, [&](std::string_view v) { return first.starts_with(v); }))
    return std::nullopt;
  return PathTag{"program_files_game", false};
}

bool folder_matches_executable(std::string_view executable_path, std::string_view executable_file_name) {
  const auto parents = parent_names(executable_path);
  const std::string folder = parents.parent ? normalize_executable_name(*parents.parent) : std::string();
  const std::string exe = normalize_executable_name(executable_file_name);
  // An empty name is contained in every other, so without this check it would match anything.
  if (folder.empty() || exe.empty()) return false;
  return folder == exe || contains(folder, exe) || contains(exe, folder);
}

std::string guess_game_name(std::string_view executable_path, std::string_view executable_file_name) {
  const auto parents = parent_names(executable_path);
  if (parents.parent) {
    const std::string_view name = trim_unicode(*parents.parent);
    const std::string lowered = util::ascii_lower(name);
    // "Foo\bin\foo.exe" is named after "Foo". Only one level is climbed, and "D:\game\foo.exe" has
    // no usable grandparent, so it falls through to the file name, "foo".
    if (!name.empty() && lowered != "game" && lowered != "bin") return std::string(name);
    if (parents.grandparent) {
      const std::string_view up = trim_unicode(*parents.grandparent);
      if (!up.empty()) return std::string(up);
    }
  }
  return std::string(without_exe_suffixes(trim_unicode(executable_file_name)));
}

std::optional<ProcessScore> score_unknown_process(const ObservedProcess& process, const GameDetectionStore& store,
                                                  const util::Clock& clock, std::string_view home) {
  const std::string lowered = util::ascii_lower(process.executable_file_name);
  if (is_detection_denylisted(lowered)) return std::nullopt;
  if (std::ranges::any_of(kSupportNameFragments, [&](std::string_view f) { return contains(lowered, f); }))
    return std::nullopt;
  if (!process.executable_path) return std::nullopt;
  if (is_process_ignored(store, process.executable_file_name, process.executable_path, clock)) return std::nullopt;

  const std::string normalized = normalize_windows_path(*process.executable_path);
  if (has_non_game_folder(normalized)) return std::nullopt;
  // Very short names are dropped whatever their folder or memory: "abc.exe" leaves three
  // characters and gets no score.
  if (without_exe_suffixes(lowered).size() < 4) return std::nullopt;

  const auto tag = classify_path_tag(normalized, home);
  const bool high = process.memory_bytes >= kHighMemoryBytes;
  if (!tag && !high) return std::nullopt;  // untagged, it takes both the folder's likeness and the memory
  const bool resembles = folder_matches_executable(*process.executable_path, process.executable_file_name);

  // A launcher-like place suffices alone (0.42), gains with one further signal (0.50) and most
  // with both (0.55). Program Files demands the resemblance: 0.35, or 0.40 with high memory. An
  // untagged path needs both signals and gets 0.32, so it ranks below every tagged one.
  float confidence = 0;
  if (tag && tag->launcher_like) {
    confidence = resembles && high ? 0.55f : (resembles || high) ? 0.50f : 0.42f;
  } else if (tag) {
    if (!resembles) return std::nullopt;
    confidence = high ? 0.40f : 0.35f;
  } else {
    if (!(resembles && high)) return std::nullopt;
    confidence = 0.32f;
  }

  // Parts are joined in a fixed order, for example
  // "steam_library+folder_resembles_exe+memory_high" for a score of 0.55.
  std::string reason;
  auto add = [&](std::string_view part) {
    if (!reason.empty()) reason += '+';
    reason += part;
  };
  if (tag) add(tag->tag);
  if (resembles) add("folder_resembles_exe");
  if (high) add("memory_high");
  return ProcessScore{confidence, std::move(reason), guess_game_name(*process.executable_path, process.executable_file_name)};
}

}  // namespace kavo::games
