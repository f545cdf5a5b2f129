// The game-detection store: the user's executable bindings, ignored processes and
// scan roots, kept in "game-detection.v1.json" in the application data folder.
// Every user loads the file, works on the value and saves the whole value back.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/clock.hpp"
#include "util/json.hpp"

namespace kavo::games {

using util::Json;

// How a binding came about. Written as "user_confirmed", "manual_exe",
// "steam_manifest", "epic_manifest", "seed".
enum class BindingSource { UserConfirmed, ManualExe, SteamManifest, EpicManifest, Seed };

// How long an ignore entry lasts: "ignore_once" lapses at `expires_at`, "never_ask" never.
enum class IgnoreMode { IgnoreOnce, NeverAsk };

std::string_view to_text(BindingSource source);
std::string_view to_text(IgnoreMode mode);
// Exact, case-sensitive match of the texts above.
std::optional<BindingSource> binding_source_from_text(std::string_view text);
std::optional<IgnoreMode> ignore_mode_from_text(std::string_view text);

// One executable bound to one game. Fields in file order.
struct UserGameProcessBinding {
  std::string game_id;
  std::string game_name;
  std::optional<std::uint32_t> igdb_id;
  std::string executable_name;
  std::string normalized_executable_name;
  std::optional<std::string> executable_path;
  std::optional<std::string> install_dir;
  BindingSource source = BindingSource::ManualExe;
  std::uint64_t created_at = 0;
  std::uint64_t updated_at = 0;
  std::optional<std::uint64_t> last_seen_running_at;  // kept as read, never set here
  bool operator==(const UserGameProcessBinding&) const = default;
};

// One process the detector must not offer. Fields in file order.
struct IgnoredProcess {
  std::string executable_name;
  std::optional<std::string> executable_path;  // when set, the entry applies to that path only
  IgnoreMode mode = IgnoreMode::NeverAsk;
  std::uint64_t created_at = 0;
  std::optional<std::uint64_t> expires_at;  // "ignore_once" only
  bool operator==(const IgnoredProcess&) const = default;
};

// A folder to scan for games; carried through load and save unchanged.
struct ScanRoot {
  std::string path;
  std::string source;  // free text
  bool enabled = false;
  std::uint64_t created_at = 0;
  bool operator==(const ScanRoot&) const = default;
};

struct GameDetectionStore {
  std::uint32_t version = 1;  // kept as read, never compared
  std::uint64_t updated_at = 0;
  std::vector<UserGameProcessBinding> user_bindings;
  std::vector<IgnoredProcess> ignored_processes;
  std::vector<ScanRoot> scan_roots;
  bool operator==(const GameDetectionStore&) const = default;
};

inline constexpr std::string_view kGameDetectionStoreFileName = "game-detection.v1.json";

// Version 1, stamped `now`, three empty lists.
GameDetectionStore default_game_detection_store(std::uint64_t now);

// The store's JSON form: keys in field order, absent optionals left out.
Json to_json(const GameDetectionStore& store);
// Reads a parsed document under the file's rules (required keys, exact types and
// widths, known enumeration texts; unknown keys skipped, null optionals absent).
std::expected<GameDetectionStore, std::string> game_detection_store_from_json(const Json& doc);
// The file's bytes: pretty JSON, no final line break.
std::string serialize_game_detection_store(const GameDetectionStore& store);
// The file's text: one strict JSON document (no BOM, no duplicate keys, no trailing text).
std::expected<GameDetectionStore, std::string> parse_game_detection_store(std::string_view text);

// `dir` joined with the store's file name.
std::filesystem::path game_detection_store_path(const std::filesystem::path& dir);
// Hold this around every load-modify-save of the store in `dir`.
std::mutex& game_detection_store_mutex(const std::filesystem::path& dir);

// Never fails: a missing file gives the default store (nothing is created); a file
// that was read but does not parse is renamed to "game-detection.v1.bad.<ms>" (a
// failed rename is ignored) and the default store is answered. One that cannot be
// read stays as it is and the default store is answered; saves over it answer that
// read's error until a read succeeds (util::save_atomic).
GameDetectionStore load_game_detection_store(const std::filesystem::path& dir,
                                             const util::Clock& clock = util::system_clock());

// Creates `dir`, writes "game-detection.v1.tmp" beside the store (replacing a
// leftover), flushes it and renames it over the store file, as util::save_atomic
// (a replaced store keeps its mode; a link's target gets the bytes; a failed save
// removes the temp). The error is the system's text.
std::expected<void, std::string> save_game_detection_store(const std::filesystem::path& dir,
                                                           const GameDetectionStore& store);

}  // namespace kavo::games
