// The detection pass: which games run now and which are installed. Combines the running
// processes, the store's bindings and ignore entries, the Steam libraries and a table of
// known games into merged, ordered candidates. Writes nothing; what one pass may hand to
// the next is held by the caller (GameDetectionCache).
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "features/games/executable_validation.hpp"
#include "features/games/game_detection_store.hpp"
#include "features/games/process_scoring.hpp"
#include "features/games/steam_library.hpp"
#include "platform/process/process_lister.hpp"
#include "util/clock.hpp"
#include "util/json.hpp"

namespace kavo::games {

struct GameCandidate {
  std::optional<std::string> game_id;
  std::optional<std::string> game_name;
  std::optional<std::uint32_t> igdb_id;
  std::string status;  // "running", "unknown_running", "launchable", "installed"
  float confidence = 0;
  std::string source;  // "user_binding", "process", "steam_manifest", "unknown_process", "install_path"
  std::uint64_t matched_at = 0;
  std::optional<std::string> process_name;
  std::optional<std::uint32_t> pid;
  std::optional<std::uint64_t> process_started_at;
  std::optional<std::string> install_path;
  std::optional<std::string> executable_path;
  std::optional<std::string> launcher;
  std::optional<std::uint32_t> steam_app_id;
  std::optional<std::string> launch_uri;
  std::optional<std::string> guessed_name;
  std::optional<std::string> reason;
  bool operator==(const GameCandidate&) const = default;
};

struct GameDetectionSnapshot {
  std::uint64_t scanned_at = 0;
  std::string platform = "windows";
  std::vector<GameCandidate> candidates;
  std::vector<std::string> errors;
};

struct KnownGameSeed {
  std::string_view slug;
  std::string_view display_name;
  std::span<const std::string_view> aliases;
  std::span<const std::string_view> default_paths;  // "%PROGRAMFILES%\..." and the like
};
std::span<const KnownGameSeed> known_game_seeds();

// Steam's own tools and runtimes, never reported.
bool is_excluded_steam_app(std::uint32_t app_id);

// For comparing process names with aliases: trimmed, ".exe" dropped as often as it
// ends the text, lowered, "-", "." and "_" as spaces, white space runs collapsed.
std::string normalize_game_name(std::string_view name);

// Merges by key (game id and status, else status, process name, path and app id): the
// higher confidence wins in place; the earlier start time is kept.
void upsert_candidate(std::vector<GameCandidate>& list, GameCandidate candidate);

// Running first, then unknown running, launchable, installed; then higher confidence;
// then game name in byte order.
bool compare_candidates(const GameCandidate& a, const GameCandidate& b);

// A listed process as the pass sees it (lossy UTF-8, start time in ms, absent when 0).
ObservedProcess observe(const platform::process::ProcessInfo& info);
ObservedProcess observe(platform::process::ProcessInfo&& info);

// What the rules said of one process: a binding, a known game or a Steam app (by index),
// a Steam tool, an unknown process with its score, or nothing.
struct ProcessVerdict {
  enum class Kind { None, BoundByPath, BoundByName, KnownGame, SteamTool, SteamApp, Unknown };
  Kind kind = Kind::None;
  std::size_t index = 0;
  std::optional<ProcessScore> score;
};

// What a pass keeps for the next: its verdicts by process (names, path, memory class),
// dropped when the store, the apps or HOME differ (`basis`), and the folders it listed,
// each with the stamp it was listed under.
struct PassMemory {
  std::string basis;
  struct KeptVerdict {
    ProcessVerdict verdict;
    std::uint64_t pass = 0;  // the last pass that used it; the others' are dropped after it
  };
  std::unordered_map<std::string, KeptVerdict> verdicts;
  std::uint64_t passes = 0;
  struct Listing {
    FolderStamp stamp;
    std::vector<std::string> names;
  };
  std::unordered_map<std::string, Listing> listings;
};

// The pass on given processes; `facts` answers the default-path and install-folder
// lookups and the placeholders' environment. With `remembered`, a process judged by the
// previous pass under the same store, apps and HOME is not judged again, and a folder
// whose stamp is unchanged is not listed again.
GameDetectionSnapshot detect_games(const GameDetectionStore& store, const std::vector<SteamInstalledApp>& apps,
                                   const std::vector<ObservedProcess>& processes,
                                   const FileSystemFacts& facts = real_file_system_facts(),
                                   const util::Clock& clock = util::system_clock(),
                                   PassMemory* remembered = nullptr);

// What a pass keeps for the next one: what it read of the Steam libraries, its verdicts
// and its folder listings. Passes that share one take turns.
struct GameDetectionCache {
  std::mutex mutex;
  SteamManifestCache manifests;
  PassMemory pass;
};

// Loads the store of `app_data_dir`, scans Steam, lists the processes and runs the pass.
GameDetectionSnapshot run_game_detection(const std::filesystem::path& app_data_dir,
                                         const platform::process::ProcessLister& lister,
                                         const FileSystemFacts& facts = real_file_system_facts(),
                                         const util::Clock& clock = util::system_clock(),
                                         GameDetectionCache* cache = nullptr);

// Keys of every object in ascending byte order; absent optionals left out.
util::Json to_json(const GameCandidate& candidate);
util::Json to_json(const GameDetectionSnapshot& snapshot);
// The same, its texts moved out of `snapshot`.
util::Json to_json(GameDetectionSnapshot&& snapshot);
// The answer when the snapshot cannot be written: no candidates, "serialize_failed".
util::Json fallback_snapshot_json();

}  // namespace kavo::games
