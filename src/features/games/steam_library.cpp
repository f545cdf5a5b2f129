#include "features/games/steam_library.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>

#include "features/games/platform_values.hpp"
#include "util/text.hpp"

namespace kavo::games {

namespace fs = std::filesystem;

namespace {

bool is_blank(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

// The quoted value whose opening quote is just before `start`: ends at the next quote
// not escaped by a backslash, or at the end of the text. Returns (raw, index after).
std::pair<std::string_view, std::size_t> quoted_value(std::string_view text, std::size_t start) {
  std::size_t i = start;
  while (i < text.size()) {
    if (text[i] == '\\') {
      i += 2;
      continue;
    }
    if (text[i] == '"') return {text.substr(start, i - start), i + 1};
    ++i;
  }
  return {text.substr(start), text.size()};
}

// The whole file `name` below the folder `dir_fd` as text; nullopt when it cannot be read,
// is too large or is not UTF-8. Opened without blocking (a pipe in a manifest's place
// reads as empty), read to its end.
std::optional<std::string> read_text_fd(int fd) {
  std::string text;
  char buf[16 * 1024];
  bool failed = false;
  while (text.size() <= kMaxSteamFileBytes) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed = true;
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
    if (static_cast<std::size_t>(n) < sizeof buf) break;  // a regular file's short read is its end
  }
  ::close(fd);
  if (failed || text.size() > kMaxSteamFileBytes || !util::is_utf8(text)) return std::nullopt;
  return text;
}

std::optional<std::string> read_text_at(int dir_fd, const char* name) {
  const int fd = ::openat(dir_fd, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  return read_text_fd(fd);
}

std::optional<std::string> read_text(const fs::path& path) { return read_text_at(AT_FDCWD, path.c_str()); }

std::int64_t modified_ns(const struct ::stat& st) {
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

// A file or folder changed within the clock's step of reading it could change again
// unseen: only one modified a few seconds before is taken as read next time.
bool settled(std::int64_t modified) {
  const auto now =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  constexpr std::int64_t kSettledNs = 3'000'000'000;
  return modified + kSettledNs < now;
}

// A manifest below the folder `dir_fd`, from `cache` while the file is unchanged.
std::optional<SteamManifest> manifest_at(int dir_fd, const char* name, const std::string& path, SteamManifestCache* cache) {
  if (cache == nullptr) {
    auto text = read_text_at(dir_fd, name);
    return text ? parse_app_manifest(*text) : std::nullopt;
  }
  // One seen before is looked at by name; one read now is stamped from the file it opened.
  struct ::stat st {};
  if (const auto it = cache->entries.find(path); it != cache->entries.end()) {
    const auto& e = it->second;
    if (::fstatat(dir_fd, name, &st, 0) == 0 && S_ISREG(st.st_mode) && e.device == st.st_dev && e.inode == st.st_ino &&
        e.size == st.st_size && e.modified_ns == modified_ns(st)) {
      it->second.scan = cache->scans;
      return e.manifest;
    }
    cache->entries.erase(it);
  }
  const int fd = ::openat(dir_fd, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  // Only a regular file is kept: the same name and times say nothing of a pipe's content.
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  auto text = read_text_fd(fd);
  auto manifest = text ? parse_app_manifest(*text) : std::nullopt;
  if (regular && settled(modified_ns(st)))
    cache->entries[path] = {st.st_dev, st.st_ino, st.st_size, modified_ns(st), manifest, cache->scans};
  return manifest;
}

// `relative` below the folder `dir_fd` exists (a link counts, not followed).
bool entry_exists_at(int dir_fd, const std::string& relative) {
  struct ::stat st {};
  return ::fstatat(dir_fd, relative.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool entry_exists(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

std::vector<std::string_view> components(std::string_view p) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= p.size(); ++i) {
    if (i == p.size() || p[i] == '/' || p[i] == '\\') {
      if (i > start) out.push_back(p.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

// A library as found, or the folder it resolves to when it is a host path that resolves
// (~/.steam/steam is a link to ~/.local/share/Steam, and running games report the
// resolved path).
fs::path resolved_library(const fs::path& library) {
  const std::string& text = library.native();
  if (text.empty() || text.front() != '/') return library;
  std::error_code ec;
  fs::path real = fs::canonical(library, ec);
  return ec ? library : real;
}

bool is_drive(std::string_view c) {
  return c.size() == 2 && c[1] == ':' && ((c[0] >= 'a' && c[0] <= 'z') || (c[0] >= 'A' && c[0] <= 'Z'));
}

}  // namespace

std::string unescape_vdf_string(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    out += raw[i];
    if (raw[i] == '\\' && i + 1 < raw.size() && raw[i + 1] == '\\') ++i;
  }
  return out;
}

std::vector<std::string> vdf_library_paths(std::string_view text) {
  constexpr std::string_view kKey = "\"path\"";
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (true) {
    pos = text.find(kKey, pos);
    if (pos == std::string_view::npos || pos + kKey.size() >= text.size()) break;
    std::size_t i = pos + kKey.size();
    while (i < text.size() && is_blank(text[i])) ++i;
    if (i >= text.size() || text[i] != '"') {
      ++pos;
      continue;
    }
    auto [raw, next] = quoted_value(text, i + 1);
    out.push_back(unescape_vdf_string(raw));
    pos = next;
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> vdf_pairs(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> out;
  std::size_t i = 0;
  while (true) {
    i = text.find('"', i);
    if (i == std::string_view::npos) break;
    const std::size_t key_end = text.find('"', i + 1);
    if (key_end == std::string_view::npos) break;
    const std::string_view key = text.substr(i + 1, key_end - i - 1);
    std::size_t j = key_end + 1;
    while (j < text.size() && (text[j] == '\t' || text[j] == ' ')) ++j;
    if (j >= text.size()) break;
    if (text[j] != '"') {
      i = j;
      continue;
    }
    auto [raw, next] = quoted_value(text, j + 1);
    out.emplace_back(std::string(key), raw.find('\\') == std::string_view::npos ? std::string(raw) : unescape_vdf_string(raw));
    i = next;
  }
  return out;
}

std::optional<std::uint32_t> parse_app_id(std::string_view value) {
  if (value.starts_with('+')) value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
    if (n > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(n);
}

std::optional<SteamManifest> parse_app_manifest(std::string_view text) {
  std::optional<std::uint32_t> app_id;
  std::optional<std::string> name;
  std::optional<std::string> installdir;
  for (auto& [key, value] : vdf_pairs(text)) {
    if (key == "appid") app_id = parse_app_id(value);
    else if (key == "name") name = std::move(value);
    else if (key == "installdir") installdir = std::move(value);
  }
  if (!app_id || !name || !installdir) return std::nullopt;
  return SteamManifest{*app_id, std::move(*name), std::move(*installdir)};
}

bool same_library_path(std::string_view a, std::string_view b) {
  const bool abs_a = !a.empty() && (a[0] == '/' || a[0] == '\\');
  const bool abs_b = !b.empty() && (b[0] == '/' || b[0] == '\\');
  if (abs_a != abs_b) return false;
  const auto ca = components(a);
  const auto cb = components(b);
  if (ca.size() != cb.size()) return false;
  for (std::size_t i = 0; i < ca.size(); ++i) {
    if (i == 0 && is_drive(ca[i]) && is_drive(cb[i])) {
      if (util::ascii_lower(ca[i]) != util::ascii_lower(cb[i])) return false;
    } else if (ca[i] != cb[i]) {
      return false;
    }
  }
  return true;
}

std::vector<fs::path> steam_root_candidates(const FileSystemFacts& env) {
  std::vector<fs::path> out;
  for (std::string_view var : windows_values().steam_roots) {
    if (auto v = env.env(std::string(var).c_str()); v && util::is_utf8(*v)) out.push_back(fs::path(*v) / "Steam");
  }
  if (auto home = env.env("HOME"); home && !home->empty()) {
    for (std::string_view folder : linux_values().steam_roots) out.push_back(fs::path(*home) / folder);
  }
  return out;
}

std::optional<fs::path> find_steam_root(const FileSystemFacts& env) {
  for (const auto& c : steam_root_candidates(env))
    if (entry_exists(c / "steam.exe") || entry_exists(c / "steamapps")) return c;
  return std::nullopt;
}

std::vector<SteamInstalledApp> steam_library_scan(const FileSystemFacts& env, SteamManifestCache* cache) {
  std::vector<SteamInstalledApp> apps;
  const auto root = find_steam_root(env);
  if (!root) return apps;

  std::vector<fs::path> libraries{resolved_library(*root)};
  if (auto text = read_text(*root / "steamapps" / "libraryfolders.vdf")) {
    for (auto& p : vdf_library_paths(*text)) {
      fs::path library = resolved_library(fs::path(p));
      bool seen = false;
      for (const auto& l : libraries) seen = seen || same_library_path(l.string(), library.string());
      if (!seen) libraries.push_back(std::move(library));
    }
  }

  // Every file is named relative to its folder, so each look-up walks one component.
  // Cached manifests and folders are marked by the scans that list them.
  std::unordered_map<std::string, SteamManifestCache::Folder> uncached_folders;
  if (cache) {
    ++cache->scans;
    apps.reserve(cache->entries.size());
  }
  auto& folders = cache ? cache->folders : uncached_folders;
  std::vector<SteamInstalledApp> previous;
  if (cache) previous = std::move(cache->previous_apps);
  std::size_t next_previous = 0;
  for (const auto& library : libraries) {
    const fs::path steamapps = library / "steamapps";
    DIR* dir = ::opendir(steamapps.c_str());
    if (dir == nullptr) continue;
    const fs::path common = steamapps / "common";
    const int common_fd = ::open(common.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    std::string manifest_path = steamapps.native() + "/";
    const std::size_t folder_size = manifest_path.size();
    while (const dirent* entry = ::readdir(dir)) {
      const std::string_view file(entry->d_name);
      if (file.size() < 16 || !file.starts_with("appmanifest_") || !file.ends_with(".acf") || !util::is_utf8(file))
        continue;
      manifest_path.resize(folder_size);
      manifest_path += file;
      auto manifest = manifest_at(::dirfd(dir), entry->d_name, manifest_path, cache);
      if (!manifest) continue;
      const bool plain = !manifest->installdir.empty() && manifest->installdir.front() != '/';
      SteamInstalledApp app;
      if (next_previous < previous.size() && previous[next_previous].app_id == manifest->app_id &&
          previous[next_previous].installdir == manifest->installdir && previous[next_previous].name == manifest->name &&
          previous[next_previous].library_path.native() == library.native()) {
        app = std::move(previous[next_previous++]);
        app.install_path_found.reset();
      } else {
        app.app_id = manifest->app_id;
        // common / installdir, the way path concatenation has it (an absolute one stands alone).
        app.install_path = plain ? fs::path(common.native() + "/" + manifest->installdir) : common / manifest->installdir;
        app.name = std::move(manifest->name);
        app.installdir = std::move(manifest->installdir);
        app.library_path = library;
      }
      // The install folder as the pass would stat it (a name the system cannot take is left to the pass).
      struct ::stat folder {};
      const bool relative = common_fd >= 0 && plain && app.installdir.find('\0') == std::string::npos;
      if (relative) app.install_path_found = ::fstatat(common_fd, app.installdir.c_str(), &folder, 0) == 0;
      const auto tool_manifest = [&] {
        if (!relative) return entry_exists(app.install_path / "toolmanifest.vdf");
        const bool listable = cache && *app.install_path_found && S_ISDIR(folder.st_mode);
        if (listable) {
          const auto it = folders.find(app.install_path.native());
          if (it != folders.end() && it->second.device == folder.st_dev && it->second.inode == folder.st_ino &&
              it->second.modified_ns == modified_ns(folder))
            return it->second.tool_manifest;
        }
        const bool found = entry_exists_at(common_fd, app.installdir + "/toolmanifest.vdf");
        if (listable && settled(modified_ns(folder)))
          folders[app.install_path.native()] = {folder.st_dev, folder.st_ino, modified_ns(folder), found, cache->scans};
        else if (listable)
          folders.erase(app.install_path.native());
        return found;
      };
      app.steam_tool = is_linux_steam_tool(app.app_id) || tool_manifest();
      if (cache && relative) {
        if (const auto it = cache->folders.find(app.install_path.native()); it != cache->folders.end())
          it->second.scan = cache->scans;
      }
      apps.push_back(std::move(app));
    }
    if (common_fd >= 0) ::close(common_fd);
    ::closedir(dir);
  }
  // Manifests and folders no longer listed are forgotten.
  if (cache) {
    std::erase_if(cache->entries, [&](const auto& e) { return e.second.scan != cache->scans; });
    std::erase_if(cache->folders, [&](const auto& f) { return f.second.scan != cache->scans; });
  }
  return apps;
}

std::vector<std::pair<std::string, const SteamInstalledApp*>> steam_app_prefixes(
    const std::vector<SteamInstalledApp>& apps) {
  std::vector<std::pair<std::string, const SteamInstalledApp*>> out;
  out.reserve(apps.size());
  for (const auto& app : apps) {
    std::string text = util::utf8_lossy(app.install_path.native());
    for (char& c : text)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    out.emplace_back(std::move(text), &app);
  }
  return out;
}

}  // namespace kavo::games
