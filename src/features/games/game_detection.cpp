#include "features/games/game_detection.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <iterator>
#include <limits>
#include <unordered_map>
#include <type_traits>
#include <unordered_set>
#include <utility>

#include "features/games/platform_values.hpp"
#include "features/games/store_operations.hpp"
#include "util/text.hpp"

namespace kavo::games {

namespace {

constexpr std::array<std::string_view, 4> kStarCitizenAliases = {"starcitizen", "starcitizen.exe", "rsilauncher",
                                                                 "rsi launcher"};
constexpr std::array<std::string_view, 3> kStarCitizenPaths = {
    "%PROGRAMFILES%\\Roberts Space Industries\\StarCitizen\\LIVE\\StarCitizen.exe",
    "%PROGRAMFILES(X86)%\\Roberts Space Industries\\StarCitizen\\LIVE\\StarCitizen.exe",
    "%PROGRAMFILES%\\Roberts Space Industries\\RSI Launcher\\RSI Launcher.exe"};
constexpr std::array<std::string_view, 2> kEldenRingAliases = {"eldenring", "eldenring.exe"};
constexpr std::array<std::string_view, 2> kEldenRingPaths = {
    "%PROGRAMFILES(X86)%\\Steam\\steamapps\\common\\ELDEN RING\\Game\\eldenring.exe",
    "%PROGRAMFILES%\\Steam\\steamapps\\common\\ELDEN RING\\Game\\eldenring.exe"};
constexpr std::array<std::string_view, 6> kPoeAliases = {"pathofexile",     "pathofexile.exe",      "pathofexilesteam",
                                                         "pathofexile_x64", "pathofexile_x64steam", "pathofexile2"};
constexpr std::array<std::string_view, 3> kPoePaths = {
    "%PROGRAMFILES(X86)%\\Steam\\steamapps\\common\\Path of Exile 2\\PathOfExile.exe",
    "%PROGRAMFILES(X86)%\\Grinding Gear Games\\Path of Exile 2\\PathOfExile.exe",
    "%PROGRAMFILES%\\Grinding Gear Games\\Path of Exile 2\\PathOfExile.exe"};
constexpr std::array<std::string_view, 4> kFfxivAliases = {"ffxiv_dx11", "ffxiv_dx11.exe", "ffxiv", "ffxiv.exe"};
constexpr std::array<std::string_view, 2> kFfxivPaths = {
    "%PROGRAMFILES(X86)%\\Steam\\steamapps\\common\\FINAL FANTASY XIV Online\\game\\ffxiv_dx11.exe",
    "%PROGRAMFILES(X86)%\\SquareEnix\\FINAL FANTASY XIV - A Realm Reborn\\game\\ffxiv_dx11.exe"};
constexpr std::array<std::string_view, 4> kDiabloAliases = {"diablo iv", "diablo iv.exe", "diabloiv", "diabloiv.exe"};
constexpr std::array<std::string_view, 2> kDiabloPaths = {"%PROGRAMFILES(X86)%\\Diablo IV\\Diablo IV.exe",
                                                          "%PROGRAMFILES%\\Diablo IV\\Diablo IV.exe"};
constexpr std::array<std::string_view, 5> kWowAliases = {"wow", "wow.exe", "wowclassic", "wowclassic.exe",
                                                         "world of warcraft"};
constexpr std::array<std::string_view, 3> kWowPaths = {
    "%PROGRAMFILES(X86)%\\World of Warcraft\\_retail_\\Wow.exe", "%PROGRAMFILES%\\World of Warcraft\\_retail_\\Wow.exe",
    "%PROGRAMFILES(X86)%\\World of Warcraft\\_classic_\\WowClassic.exe"};

constexpr std::array<KnownGameSeed, 6> kSeeds = {{
    {"star-citizen", "Star Citizen", kStarCitizenAliases, kStarCitizenPaths},
    {"elden-ring", "Elden Ring", kEldenRingAliases, kEldenRingPaths},
    {"path-of-exile", "Path of Exile", kPoeAliases, kPoePaths},
    {"ffxiv", "Final Fantasy XIV", kFfxivAliases, kFfxivPaths},
    {"diablo-iv", "Diablo IV", kDiabloAliases, kDiabloPaths},
    {"wow", "World of Warcraft", kWowAliases, kWowPaths},
}};

std::string_view last_component(std::string_view path) {
  std::size_t start = path.size();
  while (start > 0 && path[start - 1] != '/' && path[start - 1] != '\\') --start;
  return path.substr(start);
}

std::string launch_uri(std::uint32_t app_id) {
  constexpr std::string_view kScheme = "steam://rungameid/";
  char digits[10];
  char* end = std::to_chars(std::begin(digits), std::end(digits), app_id).ptr;
  std::string uri;
  uri.reserve(kScheme.size() + static_cast<std::size_t>(end - digits));
  uri += kScheme;
  uri.append(digits, end);
  return uri;
}

// Appends `v` with its length before it, so no two sequences of parts read alike.
void append_counted(std::string& out, std::string_view v) {
  char count[21];
  char* end = std::to_chars(count, count + 20, v.size()).ptr;
  *end++ = ':';
  const auto count_size = static_cast<std::size_t>(end - count);
  const std::size_t at = out.size();
  out.resize(at + count_size + v.size());
  std::memcpy(out.data() + at, count, count_size);
  if (!v.empty()) std::memcpy(out.data() + at + count_size, v.data(), v.size());
}

int status_rank(std::string_view status) {
  if (status == "running") return 0;
  if (status == "unknown_running") return 1;
  if (status == "launchable") return 2;
  if (status == "installed") return 3;
  return 4;
}

GameCandidate process_candidate(const ObservedProcess& p, std::uint64_t now) {
  GameCandidate c;
  c.matched_at = now;
  c.executable_path = p.executable_path;
  c.process_name = p.name;
  c.pid = p.pid;
  c.process_started_at = p.start_time_ms;
  return c;
}

void replace_all(std::string& text, std::string_view what, std::string_view with) {
  for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + with.size()))
    text.replace(pos, what.size(), with);
}

std::optional<std::string> expand_default_path(std::string_view raw, const FileSystemFacts& facts) {
  std::string path(raw);
  const auto variables = windows_values().placeholder_targets;
  for (std::size_t i = 0; i < std::size(kDefaultPathPlaceholders); ++i) {
    const std::string_view ph = kDefaultPathPlaceholders[i];
    if (path.find(ph) == std::string::npos) continue;
    auto value = facts.env(std::string(variables[i]).c_str());
    if (!value || !util::is_utf8(*value)) return std::nullopt;
    replace_all(path, ph, *value);
  }
  return path;
}

// A Wine prefix: the placeholders' folders inside its drive_c (LOCALAPPDATA once per user),
// each with the names it holds, so only paths whose first folder is there are looked up.
struct PrefixFolder {
  std::string path;
  std::vector<std::string> names;
};
struct WinePrefix {
  std::vector<std::vector<PrefixFolder>> targets;  // per placeholder, in table order
};

// `pattern` below `base`, each "*" standing for every entry of the folder it is in.
void expand_pattern(const std::string& base, std::string_view pattern, const FileSystemFacts& facts,
                    std::vector<std::string>& out) {
  const auto star = pattern.find('*');
  if (star == std::string_view::npos) {
    out.push_back(pattern.empty() ? base : base + "/" + std::string(pattern));
    return;
  }
  std::string head(pattern.substr(0, star));
  while (!head.empty() && head.back() == '/') head.pop_back();
  std::string_view tail = pattern.substr(star + 1);
  while (!tail.empty() && tail.front() == '/') tail.remove_prefix(1);
  const std::string folder = head.empty() ? base : base + "/" + head;
  for (const auto& name : facts.list_folder(folder)) expand_pattern(folder + "/" + name, tail, facts, out);
}

bool is_folder(const FileSystemFacts& facts, const std::string& path) {
  const auto f = facts.stat(path);
  return f && !f->regular_file;
}

// Which placeholders the known games' default paths use.
constexpr std::array<bool, std::size(kDefaultPathPlaceholders)> placeholders_in_use() {
  std::array<bool, std::size(kDefaultPathPlaceholders)> used{};
  for (const auto& seed : kSeeds)
    for (auto path : seed.default_paths)
      for (std::size_t i = 0; i < used.size(); ++i)
        if (path.find(kDefaultPathPlaceholders[i]) != std::string_view::npos) used[i] = true;
  return used;
}
constexpr auto kPlaceholderInUse = placeholders_in_use();

// The Wine prefixes of this user: those of the Linux launchers under $HOME, and Steam's
// compatdata/<appid>/pfx in each library that holds apps.
std::vector<WinePrefix> wine_prefixes(const std::vector<SteamInstalledApp>& apps, const FileSystemFacts& facts) {
  std::vector<std::string> roots;
  if (auto home = facts.env("HOME"); home && !home->empty() && util::is_utf8(*home)) {
    for (auto pattern : linux_values().wine_prefix_folders) expand_pattern(*home, pattern, facts, roots);
  }
  std::vector<std::string> libraries;
  for (const auto& a : apps) {
    const std::string& lib = a.library_path.native();
    if (std::ranges::find(libraries, lib) == libraries.end()) libraries.push_back(lib);
  }
  for (const auto& lib : libraries) expand_pattern(lib, "steamapps/compatdata/*/pfx", facts, roots);

  std::vector<WinePrefix> out;
  for (const auto& root : roots) {
    const std::string drive_c = root + "/drive_c";
    if (!is_folder(facts, drive_c)) continue;
    WinePrefix prefix;
    for (std::size_t i = 0; i < std::size(kDefaultPathPlaceholders); ++i) {
      auto& folders = prefix.targets.emplace_back();
      if (!kPlaceholderInUse[i]) continue;  // no default path names it: nothing to list
      std::vector<std::string> paths;
      expand_pattern(drive_c, linux_values().placeholder_targets[i], facts, paths);
      for (auto& path : paths) {
        auto names = facts.list_folder(path);
        if (!names.empty()) folders.push_back({std::move(path), std::move(names)});
      }
    }
    out.push_back(std::move(prefix));
  }
  return out;
}

// The first placeholder a default path names (in table order) and the folder after it.
struct FirstPlaceholder {
  std::size_t index = 0;
  std::string_view folder;
};
std::optional<FirstPlaceholder> first_placeholder(std::string_view raw) {
  for (std::size_t i = 0; i < std::size(kDefaultPathPlaceholders); ++i) {
    const std::string_view ph = kDefaultPathPlaceholders[i];
    const auto at = raw.find(ph);
    if (at == std::string_view::npos) continue;
    std::string_view rest = raw.substr(at + ph.size());
    if (!rest.empty() && (rest.front() == '\\' || rest.front() == '/')) rest.remove_prefix(1);
    return FirstPlaceholder{i, rest.substr(0, rest.find_first_of("\\/"))};
  }
  return std::nullopt;
}

// Whether expand_in_prefix can find anything for a path with this first placeholder: one
// of the prefix's folders for it must hold the folder named after it.
bool may_expand(const std::optional<FirstPlaceholder>& first, const WinePrefix& prefix) {
  if (!first) return true;
  return std::ranges::any_of(prefix.targets[first->index], [&](const PrefixFolder& folder) {
    return std::ranges::find(folder.names, first->folder) != folder.names.end();
  });
}

// Every host path a default path stands for inside a prefix ("\" turned into "/").
std::vector<std::string> expand_in_prefix(std::string_view raw, const WinePrefix& prefix) {
  std::vector<std::string> paths{std::string(raw)};
  for (std::size_t i = 0; i < std::size(kDefaultPathPlaceholders); ++i) {
    const std::string_view ph = kDefaultPathPlaceholders[i];
    std::vector<std::string> next;
    for (auto& p : paths) {
      if (p.find(ph) == std::string::npos) {
        next.push_back(std::move(p));
        continue;
      }
      for (const auto& folder : prefix.targets[i]) {
        // The first folder after the placeholder must be one the prefix's folder holds.
        const auto at = p.find(ph);
        std::string_view rest = std::string_view(p).substr(at + ph.size());
        if (!rest.empty() && (rest.front() == '\\' || rest.front() == '/')) rest.remove_prefix(1);
        const std::string_view first = rest.substr(0, rest.find_first_of("\\/"));
        if (std::ranges::find(folder.names, first) == folder.names.end()) continue;
        std::string q = p;
        replace_all(q, ph, folder.path);
        next.push_back(std::move(q));
      }
    }
    paths = std::move(next);
  }
  for (auto& p : paths) std::ranges::replace(p, '\\', '/');
  return paths;
}

}  // namespace

std::span<const KnownGameSeed> known_game_seeds() { return kSeeds; }

bool is_excluded_steam_app(std::uint32_t id) { return is_windows_excluded_steam_app(id) || is_linux_steam_tool(id); }

std::string normalize_game_name(std::string_view name) {
  std::string_view t = trim_unicode(name);
  while (t.ends_with(".exe")) t.remove_suffix(4);
  std::string s = util::ascii_lower(t);
  for (auto& c : s)
    if (c == '-' || c == '.' || c == '_') c = ' ';
  // Collapse Unicode white space: trim_unicode on one character tells whether it is white space.
  std::string out;
  bool pending = false;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const auto byte = static_cast<unsigned char>(s[i]);
    std::size_t len = byte < 0x80 ? 1 : util::utf8_sequence_length(s, i);
    if (len == 0) len = 1;
    const std::string_view ch(s.data() + i, len);
    const bool white = byte < 0x80 ? byte == ' ' || (byte >= '\t' && byte <= '\r') : trim_unicode(ch).empty();
    if (white) {
      pending = true;
    } else {
      if (pending && !out.empty()) out += ' ';
      pending = false;
      out += ch;
    }
    i += len;
  }
  return out;
}

namespace {

bool same_key(const GameCandidate& a, const GameCandidate& b) {
  if (a.game_id.has_value() != b.game_id.has_value()) return false;
  if (a.game_id) return *a.game_id == *b.game_id && a.status == b.status;
  return a.status == b.status && a.process_name == b.process_name && a.executable_path == b.executable_path &&
         a.steam_app_id == b.steam_app_id;
}

// `listed` and a new candidate of the same key: the higher confidence stays in place,
// with the earlier start time of the two.
void merge_into(GameCandidate& listed, GameCandidate&& candidate) {
  std::optional<std::uint64_t> started = listed.process_started_at;
  if (candidate.process_started_at)
    started = started ? std::min(*started, *candidate.process_started_at) : candidate.process_started_at;
  if (candidate.confidence > listed.confidence) listed = std::move(candidate);
  listed.process_started_at = started;
}

// A hash of the merge key: the fields same_key compares.
std::size_t key_hash(const GameCandidate& c) {
  const std::hash<std::string_view> h;
  auto mix = [](std::size_t seed, std::size_t v) { return seed ^ (v + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2)); };
  auto part = [&](const std::optional<std::string>& v) { return v ? h(*v) : std::size_t{0x5bd1e995}; };
  if (c.game_id) return mix(mix(1, h(*c.game_id)), h(c.status));
  std::size_t seed = mix(2, h(c.status));
  seed = mix(seed, part(c.process_name));
  seed = mix(seed, part(c.executable_path));
  return mix(seed, c.steam_app_id ? *c.steam_app_id + 1ull : 0ull);
}

// upsert_candidate over an index of the list's keys (a pass makes hundreds of candidates):
// open addressing over list positions, so no key is built or stored.
class CandidateList {
public:
  CandidateList(std::vector<GameCandidate>& list, std::size_t expected) : list_(list) {
    list_.reserve(expected);
    std::size_t room = 16;
    while (room < 2 * expected) room *= 2;
    slots_.resize(room);
    reindex();
  }
  void upsert(GameCandidate&& candidate) {
    if (2 * (list_.size() + 1) > slots_.size()) {
      slots_.resize(2 * slots_.size());
      reindex();
    }
    const std::size_t hash = key_hash(candidate);
    Slot& slot = find(hash, candidate);
    if (slot.index != kEmpty) {
      merge_into(list_[slot.index], std::move(candidate));
      return;
    }
    slot = {list_.size(), hash};
    list_.push_back(std::move(candidate));
  }
  void reindex() {
    std::ranges::fill(slots_, Slot{});
    for (std::size_t i = 0; i < list_.size(); ++i) {
      const std::size_t hash = key_hash(list_[i]);
      if (Slot& slot = find(hash, list_[i]); slot.index == kEmpty) slot = {i, hash};
    }
  }

private:
  static constexpr std::size_t kEmpty = std::numeric_limits<std::size_t>::max();
  struct Slot {
    std::size_t index = kEmpty;
    std::size_t hash = 0;
  };
  // The slot of the candidate with the same key, else the empty one where it would go.
  Slot& find(std::size_t hash, const GameCandidate& c) {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t s = hash & mask;; s = (s + 1) & mask) {
      Slot& slot = slots_[s];
      if (slot.index == kEmpty || (slot.hash == hash && same_key(list_[slot.index], c))) return slot;
    }
  }
  std::vector<GameCandidate>& list_;
  std::vector<Slot> slots_;  // a power of two, at most half full; the first candidate of each key
};

// For each Steam prefix, the run of neighbouring prefixes with the same folder (the text
// up to its last separator), which every one of them begins with.
struct PrefixRun {
  std::string_view folder;
  std::size_t first = 0;
  std::size_t last = 0;
};
std::vector<PrefixRun> folder_runs(const std::vector<std::pair<std::string, const SteamInstalledApp*>>& prefixes) {
  std::vector<PrefixRun> runs(prefixes.size());
  for (std::size_t i = 0; i < prefixes.size();) {
    const std::string& text = prefixes[i].first;
    const auto cut = text.find_last_of("/\\");
    const std::string_view folder = cut == std::string::npos ? std::string_view() : std::string_view(text).substr(0, cut + 1);
    std::size_t j = i;
    while (j + 1 < prefixes.size() && std::string_view(prefixes[j + 1].first).starts_with(folder) &&
           prefixes[j + 1].first.find_last_of("/\\") == folder.size() - 1)
      ++j;
    for (std::size_t k = i; k <= j; ++k) runs[k] = {folder, i, j};
    i = j + 1;
  }
  return runs;
}

// `facts`, with the folder listings of the previous pass taken again while their folder's
// stamp holds; keep() hands this pass's listings on.
class RememberingFacts final : public FileSystemFacts {
public:
  RememberingFacts(const FileSystemFacts& facts, PassMemory* memory) : facts_(facts), memory_(memory) {}
  std::optional<FileFacts> stat(const std::string& path) const override { return facts_.stat(path); }
  std::optional<std::string> env(const char* name) const override { return facts_.env(name); }
  std::optional<FolderStamp> folder_stamp(const std::string& path) const override { return facts_.folder_stamp(path); }
  std::vector<std::string> list_folder(const std::string& path) const override {
    const auto stamp = memory_ ? facts_.folder_stamp(path) : std::nullopt;
    if (!stamp) return facts_.list_folder(path);
    if (const auto it = used_.find(path); it != used_.end() && it->second.stamp == *stamp) return it->second.names;
    if (auto node = memory_->listings.extract(path); node && node.mapped().stamp == *stamp)
      return used_.insert(std::move(node)).position->second.names;
    // Stamped before listing: a change in between shows as another stamp next time.
    auto& listing = used_[path];
    listing = {*stamp, facts_.list_folder(path)};
    return listing.names;
  }
  void keep() {
    if (memory_) memory_->listings = std::move(used_);
  }

private:
  const FileSystemFacts& facts_;
  PassMemory* memory_;
  mutable std::unordered_map<std::string, PassMemory::Listing> used_;
};

// A process as the rules see it: its names, its path and whether its memory is high.
void process_key(const ObservedProcess& p, std::string& key) {
  key.clear();
  auto text = [&](std::string_view v) { append_counted(key, v); };
  text(p.name);
  text(p.executable_file_name);
  if (p.executable_path) text(*p.executable_path);
  else key += '-';
  key += p.memory_bytes >= kHighMemoryBytes ? 'H' : 'L';
}

// Everything besides the process that a verdict is drawn from, as one text: the store's
// bindings and ignore entries (with whether each is in force at `now`), the apps and HOME.
std::string verdict_basis(const GameDetectionStore& store, const std::vector<SteamInstalledApp>& apps,
                          std::string_view home, std::uint64_t now, std::size_t expected_size) {
  std::string basis;
  basis.reserve(expected_size);
  auto text = [&](std::string_view v) { append_counted(basis, v); };
  auto maybe = [&](const std::optional<std::string>& v) {
    if (v) text(*v);
    else basis += '-';
  };
  text(home);
  basis += 'b';
  for (const auto& b : store.user_bindings) {
    text(b.executable_name);
    text(b.normalized_executable_name);
    maybe(b.executable_path);
  }
  basis += 'i';
  for (const auto& e : store.ignored_processes) {
    text(e.executable_name);
    maybe(e.executable_path);
    basis += e.mode == IgnoreMode::NeverAsk || !e.expires_at || now < *e.expires_at ? '+' : '0';
  }
  basis += 'a';
  for (const auto& a : apps) {
    char id[10];
    basis.append(std::begin(id), std::to_chars(std::begin(id), std::end(id), a.app_id).ptr);
    basis += a.steam_tool ? 't' : 'g';
    text(a.install_path.native());
  }
  return basis;
}

}  // namespace

void upsert_candidate(std::vector<GameCandidate>& list, GameCandidate candidate) {
  auto it = std::ranges::find_if(list, [&](const GameCandidate& c) { return same_key(c, candidate); });
  if (it == list.end()) list.push_back(std::move(candidate));
  else merge_into(*it, std::move(candidate));
}

namespace {

// compare_candidates with the two status ranks already known.
bool ranked_before(int ra, const GameCandidate& a, int rb, const GameCandidate& b) {
  if (ra != rb) return ra < rb;
  if (a.confidence > b.confidence) return true;
  if (b.confidence > a.confidence) return false;
  const auto name = [](const GameCandidate& c) { return c.game_name ? std::string_view(*c.game_name) : std::string_view(); };
  return name(a) < name(b);
}

}  // namespace

bool compare_candidates(const GameCandidate& a, const GameCandidate& b) {
  return ranked_before(status_rank(a.status), a, status_rank(b.status), b);
}

namespace {

// Valid UTF-8 as it is (moved when it may be), anything else repaired.
std::string valid_text(const std::string& text) { return util::utf8_lossy(text); }
std::string valid_text(std::string&& text) { return util::is_utf8(text) ? std::move(text) : util::utf8_lossy(text); }

template <class Info>
ObservedProcess observed(Info&& info) {
  ObservedProcess p;
  p.name = valid_text(std::forward<Info>(info).name);
  if (info.executable_path) p.executable_path = valid_text(*std::forward<Info>(info).executable_path);
  // A Wine program keeps its Windows name for the name rules.
  const std::string windows = info.windows_path ? valid_text(*std::forward<Info>(info).windows_path) : std::string();
  const std::string_view file = !windows.empty()         ? last_component(windows)
                                : p.executable_path ? last_component(*p.executable_path)
                                                    : std::string_view();
  p.executable_file_name = file.empty() ? p.name : std::string(file);
  p.pid = info.pid;
  if (info.start_time_s != 0) {
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    p.start_time_ms = info.start_time_s > kMax / 1000 ? kMax : info.start_time_s * 1000;
  }
  p.memory_bytes = info.memory_bytes;
  return p;
}

}  // namespace

ObservedProcess observe(const platform::process::ProcessInfo& info) { return observed(info); }
ObservedProcess observe(platform::process::ProcessInfo&& info) { return observed(std::move(info)); }

GameDetectionSnapshot detect_games(const GameDetectionStore& store, const std::vector<SteamInstalledApp>& apps,
                                   const std::vector<ObservedProcess>& processes, const FileSystemFacts& facts,
                                   const util::Clock& clock, PassMemory* remembered) {
  const std::uint64_t now = clock.unix_ms();
  std::vector<GameCandidate> list;
  CandidateList candidates(list, apps.size() + 16);
  const auto home = facts.env("HOME");
  const std::string home_normalized = home && util::is_utf8(*home) ? normalize_windows_path(*home) : std::string();

  // What the rules compare with, made when the first process is judged (a pass that keeps
  // every verdict needs none of it): the apps' folders, the aliases and the bindings' keys.
  struct BindingKeys {
    std::optional<std::string> lowered_path;
    std::string name;
  };
  std::vector<std::pair<std::string, const SteamInstalledApp*>> prefixes;
  std::vector<PrefixRun> prefix_runs;
  std::vector<std::vector<std::string>> aliases;
  std::vector<BindingKeys> binding_keys;
  bool rules_ready = false;
  auto ready_rules = [&] {
    if (rules_ready) return;
    rules_ready = true;
    prefixes = steam_app_prefixes(apps);
    prefix_runs = folder_runs(prefixes);
    for (const auto& seed : kSeeds) {
      auto& row = aliases.emplace_back();
      for (auto a : seed.aliases) row.push_back(normalize_game_name(a));
    }
    binding_keys.reserve(store.user_bindings.size());
    for (const auto& b : store.user_bindings)
      binding_keys.push_back({b.executable_path ? std::optional(util::ascii_lower(*b.executable_path)) : std::nullopt,
                              normalize_executable_name(b.executable_name)});
  };

  // What the rules say of one process; a function of its names, path and memory class,
  // the store, the apps and HOME alone.
  auto judge = [&](const ObservedProcess& p) -> ProcessVerdict {
    using Kind = ProcessVerdict::Kind;
    ready_rules();
    const std::optional<std::string> lowered =
        p.executable_path ? std::optional(util::ascii_lower(*p.executable_path)) : std::nullopt;

    // User bindings: the first that matches by exact path or by executable name.
    if (!store.user_bindings.empty()) {
      const std::string exe_name = normalize_executable_name(p.executable_file_name);
      for (std::size_t k = 0; k < store.user_bindings.size(); ++k) {
        const auto& b = store.user_bindings[k];
        if (lowered && binding_keys[k].lowered_path == *lowered) return {Kind::BoundByPath, k, {}};
        if (b.normalized_executable_name == exe_name || binding_keys[k].name == exe_name) return {Kind::BoundByName, k, {}};
      }
    }

    // Known games by alias.
    const std::string by_name = normalize_game_name(p.name);
    const std::string by_file = p.executable_file_name == p.name ? by_name : normalize_game_name(p.executable_file_name);
    for (std::size_t r = 0; r < kSeeds.size(); ++r)
      for (const auto& a : aliases[r])
        if (a == by_name || a == by_file) return {Kind::KnownGame, r, {}};

    // Steam apps by install folder (a plain prefix test). Whatever runs from a Steam tool's
    // folder (Proton's wineserver, the runtime's launchers) is no game at all.
    if (lowered)
      for (std::size_t i = 0; i < prefixes.size(); ++i) {
        const auto& [prefix, a] = prefixes[i];
        // A run of apps in one folder is passed over at once when the path is not in it.
        if (const auto& run = prefix_runs[i]; run.first == i && !lowered->starts_with(run.folder)) {
          i = run.last;
          continue;
        }
        if (!lowered->starts_with(prefix)) continue;
        if (a->steam_tool || is_linux_steam_tool(a->app_id)) return {Kind::SteamTool, 0, {}};
        if (is_windows_excluded_steam_app(a->app_id)) continue;
        return {Kind::SteamApp, static_cast<std::size_t>(a - apps.data()), {}};
      }

    if (auto score = score_unknown_process(p, store, clock, home_normalized)) return {Kind::Unknown, 0, std::move(score)};
    return {};
  };

  // The verdicts of the previous pass hold while what they were drawn from is unchanged.
  if (remembered) {
    ++remembered->passes;
    std::string basis = verdict_basis(store, apps, home_normalized, now, remembered->basis.size());
    if (basis != remembered->basis) {
      remembered->verdicts.clear();
      remembered->basis = std::move(basis);
    }
  }

  std::string key;
  for (const auto& p : processes) {
    using Kind = ProcessVerdict::Kind;
    ProcessVerdict fresh;
    const ProcessVerdict* verdict = &fresh;
    if (remembered) {
      process_key(p, key);
      const auto [it, added] = remembered->verdicts.try_emplace(key);
      if (added) it->second.verdict = judge(p);
      it->second.pass = remembered->passes;
      verdict = &it->second.verdict;
    } else {
      fresh = judge(p);
    }

    switch (verdict->kind) {
      case Kind::None:
      case Kind::SteamTool: break;
      case Kind::BoundByPath:
      case Kind::BoundByName: {
        const bool exact = verdict->kind == Kind::BoundByPath;
        const auto& bound = store.user_bindings[verdict->index];
        GameCandidate c = process_candidate(p, now);
        c.game_id = bound.game_id;
        c.game_name = bound.game_name;
        c.igdb_id = bound.igdb_id;
        c.install_path = bound.install_dir;
        c.status = "running";
        c.source = "user_binding";
        c.confidence = exact ? 0.98f : 0.94f;
        c.reason = exact ? "user_binding_exact_path" : "user_binding_exe_name";
        candidates.upsert(std::move(c));
        break;
      }
      case Kind::KnownGame: {
        const auto& seed = kSeeds[verdict->index];
        GameCandidate c = process_candidate(p, now);
        c.game_id = std::string(seed.slug);
        c.game_name = std::string(seed.display_name);
        c.status = "running";
        c.source = "process";
        c.confidence = 0.92f;
        c.reason = "seed_known_process";
        candidates.upsert(std::move(c));
        break;
      }
      case Kind::SteamApp: {
        const auto& app = apps[verdict->index];
        GameCandidate c = process_candidate(p, now);
        c.game_name = app.name;
        c.install_path = util::utf8_lossy(app.install_path.native());
        c.launcher = "steam";
        c.steam_app_id = app.app_id;
        c.launch_uri = launch_uri(app.app_id);
        c.status = "running";
        c.source = "steam_manifest";
        c.confidence = 0.88f;
        c.reason = "steam_manifest_running_path";
        candidates.upsert(std::move(c));
        break;
      }
      case Kind::Unknown: {
        GameCandidate c = process_candidate(p, now);
        c.status = "unknown_running";
        c.source = "unknown_process";
        c.confidence = verdict->score->confidence;
        c.reason = verdict->score->reason;
        c.guessed_name = verdict->score->guessed_name;
        candidates.upsert(std::move(c));
        break;
      }
    }
  }
  if (remembered)
    std::erase_if(remembered->verdicts, [&](const auto& kept) { return kept.second.pass != remembered->passes; });

  // At most five unknown processes, the most confident, earlier ones first among equals.
  std::vector<std::size_t> unknown;
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i].status == "unknown_running") unknown.push_back(i);
  if (unknown.size() > 5) {
    std::ranges::stable_sort(unknown, [&](std::size_t a, std::size_t b) { return list[a].confidence > list[b].confidence; });
    std::vector<bool> drop(list.size(), false);
    for (std::size_t k = 5; k < unknown.size(); ++k) drop[unknown[k]] = true;
    // Closed up in place: the list keeps the room reserved for the apps that follow.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (drop[i]) continue;
      if (kept != i) list[kept] = std::move(list[i]);
      ++kept;
    }
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(kept), list.end());
    candidates.reindex();
  }

  // Installed Steam apps that are not running.
  std::unordered_set<std::uint32_t> running_apps;
  for (const auto& c : list)
    if (c.steam_app_id && c.status == "running") running_apps.insert(*c.steam_app_id);
  for (const auto& a : apps) {
    if (is_excluded_steam_app(a.app_id) || a.steam_tool) continue;
    if (running_apps.contains(a.app_id)) continue;
    if (!(a.install_path_found ? *a.install_path_found : facts.stat(a.install_path.native()).has_value())) continue;
    GameCandidate c;
    c.matched_at = now;
    c.game_name = a.name;
    c.install_path = util::utf8_lossy(a.install_path.native());
    c.launcher = "steam";
    c.steam_app_id = a.app_id;
    c.launch_uri = launch_uri(a.app_id);
    c.status = "launchable";
    c.source = "steam_manifest";
    c.confidence = 0.76f;
    c.reason = "steam_manifest_installed";
    candidates.upsert(std::move(c));
  }

  // Known games at their default paths: as Windows names them, then inside each Wine
  // prefix (listed only when a row needs it).
  RememberingFacts listing_facts(facts, remembered);
  std::optional<std::vector<WinePrefix>> wine;
  auto find_default = [&](const KnownGameSeed& seed) -> std::optional<std::string> {
    for (auto raw : seed.default_paths)
      if (auto path = expand_default_path(raw, facts); path && facts.stat(*path)) return path;
    if (!wine) wine = wine_prefixes(apps, listing_facts);
    std::vector<std::optional<FirstPlaceholder>> firsts;
    for (auto raw : seed.default_paths) firsts.push_back(first_placeholder(raw));
    for (const auto& prefix : *wine)
      for (std::size_t r = 0; r < seed.default_paths.size(); ++r) {
        if (!may_expand(firsts[r], prefix)) continue;
        for (auto& path : expand_in_prefix(seed.default_paths[r], prefix))
          if (facts.stat(path)) return std::move(path);
      }
    return std::nullopt;
  };
  for (const auto& seed : kSeeds) {
    if (std::ranges::any_of(list, [&](const GameCandidate& c) {
          return c.game_id == seed.slug && (c.status == "installed" || c.status == "running");
        }))
      continue;
    if (auto path = find_default(seed)) {
      GameCandidate c;
      c.matched_at = now;
      c.game_id = std::string(seed.slug);
      c.game_name = std::string(seed.display_name);
      c.install_path = std::move(*path);
      c.status = "installed";
      c.source = "install_path";
      c.confidence = 0.68f;
      candidates.upsert(std::move(c));
    }
  }
  listing_facts.keep();

  // Sorted by place as indices, then put there within the list by following the order's
  // cycles: one move per candidate and one more per cycle (a candidate is large to move).
  std::vector<std::size_t> order(list.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::vector<int> ranks(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) ranks[i] = status_rank(list[i].status);
  std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) { return ranked_before(ranks[a], list[a], ranks[b], list[b]); });
  for (std::size_t start = 0; start < order.size(); ++start) {
    if (order[start] == start) continue;
    // Place j takes the candidate at order[j]; each place is marked done as it is filled.
    GameCandidate first = std::move(list[start]);
    std::size_t j = start;
    for (std::size_t from = order[j]; from != start; from = order[j]) {
      list[j] = std::move(list[from]);
      order[j] = j;
      j = from;
    }
    list[j] = std::move(first);
    order[j] = j;
  }
  GameDetectionSnapshot snapshot;
  snapshot.scanned_at = now;
  snapshot.candidates = std::move(list);
  return snapshot;
}

GameDetectionSnapshot run_game_detection(const std::filesystem::path& app_data_dir,
                                         const platform::process::ProcessLister& lister, const FileSystemFacts& facts,
                                         const util::Clock& clock, GameDetectionCache* cache) {
  const auto store = load_game_detection_store(app_data_dir, clock);
  std::unique_lock<std::mutex> lock;
  if (cache) lock = std::unique_lock(cache->mutex);
  auto apps = steam_library_scan(facts, cache ? &cache->manifests : nullptr);
  auto listed = lister.list_processes();
  std::vector<ObservedProcess> processes;
  processes.reserve(listed.size());
  for (auto& info : listed) processes.push_back(observe(std::move(info)));
  auto snapshot = detect_games(store, apps, processes, facts, clock, cache ? &cache->pass : nullptr);
  if (cache) cache->manifests.previous_apps = std::move(apps);
  return snapshot;
}

namespace {

// A member of `c` as the JSON takes it: moved out of a candidate given as an rvalue.
template <class C, class M>
decltype(auto) take(M& member) {
  if constexpr (std::is_lvalue_reference_v<C>) return std::as_const(member);
  else return std::move(member);
}

template <class C>
util::Json candidate_json(C&& c) {
  // Written in ascending key order, each key once: appended without a look-up or a sort.
  util::Json o = util::Json::object();
  auto& fields = static_cast<util::Json::object_t::Container&>(o.get_ref<util::Json::object_t&>());
  fields.reserve(17);
  auto set = [&](std::string_view key, auto&& value) {
    fields.emplace_back(std::piecewise_construct, std::forward_as_tuple(key),
                        std::forward_as_tuple(std::forward<decltype(value)>(value)));
  };
  auto put = [&](std::string_view key, auto&& value) {
    if (value) set(key, *std::forward<decltype(value)>(value));
  };
  set("confidence", static_cast<double>(c.confidence));
  put("executable_path", take<C>(c.executable_path));
  put("game_id", take<C>(c.game_id));
  put("game_name", take<C>(c.game_name));
  put("guessed_name", take<C>(c.guessed_name));
  put("igdb_id", c.igdb_id);
  put("install_path", take<C>(c.install_path));
  put("launch_uri", take<C>(c.launch_uri));
  put("launcher", take<C>(c.launcher));
  set("matched_at", c.matched_at);
  put("pid", c.pid);
  put("process_name", take<C>(c.process_name));
  put("process_started_at", c.process_started_at);
  put("reason", take<C>(c.reason));
  set("source", take<C>(c.source));
  set("status", take<C>(c.status));
  put("steam_app_id", c.steam_app_id);
  return o;
}

template <class S>
util::Json snapshot_json(S&& s) {
  util::Json candidates = util::Json::array();
  candidates.get_ref<util::Json::array_t&>().reserve(s.candidates.size());
  for (auto& c : s.candidates) candidates.push_back(candidate_json(take<S>(c)));
  // Room for every key first: a key is const, so growing the object would copy the candidates.
  util::Json o = util::Json::object();
  o.get_ref<util::Json::object_t&>().reserve(4);
  o["candidates"] = std::move(candidates);
  o["errors"] = take<S>(s.errors);
  o["platform"] = take<S>(s.platform);
  o["scanned_at"] = s.scanned_at;
  return o;
}

}  // namespace

util::Json to_json(const GameCandidate& c) { return candidate_json(c); }

util::Json to_json(const GameDetectionSnapshot& s) { return snapshot_json(s); }

util::Json to_json(GameDetectionSnapshot&& s) { return snapshot_json(std::move(s)); }

util::Json fallback_snapshot_json() {
  util::Json o = util::Json::object();
  o["scanned_at"] = 0;
  o["platform"] = "windows";
  o["candidates"] = util::Json::array();
  o["errors"] = util::Json::array({"serialize_failed"});
  return util::sorted_keys(o);
}

}  // namespace kavo::games
