/*
 * Carries out the library's commands: binding an executable, ignoring a process, opening a game's
 * folder and taking a detection snapshot. The two commands that change the store check their
 * arguments and build the new entry first, then pass a small change function to change_store, so a
 * refused argument never touches the file. Detection runs under the same per-folder mutex as those
 * changes. Opening a folder does its checks at once and leaves the opening itself to a deferred
 * step.
 */
#include "features/games/library_commands.hpp"

#include <filesystem>
#include <mutex>

#include "features/games/game_detection.hpp"
#include "features/games/game_detection_store.hpp"
#include "features/games/store_operations.hpp"
#include "util/json_record.hpp"
#include "util/text.hpp"

namespace kavo::games {

namespace fs = std::filesystem;
using namespace platform::shell;

namespace {

constexpr util::RecordStyle kStyle = util::kCommandArgument;

struct BindArgs {
  std::string game_id;
  std::string game_name;
  std::optional<std::uint32_t> igdb_id;
  std::string executable_path;
};

std::expected<BindArgs, std::string> read_bind_args(const Json& v) {
  if (!v.is_object()) return std::unexpected(util::invalid_type(v, "struct BindGameExecutableArgs", kStyle));
  KAVO_TRY(game_id, util::required(v, "game_id", util::read_string, kStyle));
  KAVO_TRY(game_name, util::required(v, "game_name", util::read_string, kStyle));
  KAVO_TRY(igdb_id, util::optional(v, "igdb_id", util::read_u32, kStyle));
  KAVO_TRY(path, util::required(v, "executable_path", util::read_string, kStyle));
  // The star on igdb_id unwraps only the reader's result. What remains is itself an optional, so
  // an absent id stays absent.
  return BindArgs{std::move(*game_id), std::move(*game_name), *igdb_id, std::move(*path)};
}

struct IgnoreArgs {
  std::string executable_name;
  std::optional<std::string> executable_path;
  // Kept as text here and translated in ignore_game_process, so an unknown mode gets its own
  // "unknown_ignore_mode:" error instead of an argument error.
  std::string mode;
};

std::expected<IgnoreArgs, std::string> read_ignore_args(const Json& v) {
  if (!v.is_object()) return std::unexpected(util::invalid_type(v, "struct IgnoreProcessArgs", kStyle));
  KAVO_TRY(name, util::required(v, "executable_name", util::read_string, kStyle));
  KAVO_TRY(path, util::optional(v, "executable_path", util::read_string, kStyle));
  KAVO_TRY(mode, util::required(v, "mode", util::read_string, kStyle));
  return IgnoreArgs{std::move(*name), std::move(*path), std::move(*mode)};
}

std::string invalid_args(std::string_view command, const std::string& detail) {
  return "invalid args `args` for command `" + std::string(command) + "`: " + detail;
}

// Loads, changes and saves the store of `dir`; answers it as JSON.
template <class Change>
CommandResult change_store(const fs::path& dir, const util::Clock& clock, Change change) {
  // Held until the function returns. Without it two commands could load the same state, and the
  // later save would drop the earlier change. The mutex is not recursive, so `change` must not
  // call change_store for the same folder.
  std::lock_guard lock(game_detection_store_mutex(dir));
  auto store = load_game_detection_store(dir, clock);
  change(store);
  // Loading always yields a store, so saving is the step that can report an error. The changed
  // store is answered only once it has been written.
  if (auto saved = save_game_detection_store(dir, store); !saved) return std::unexpected(saved.error());
  return to_json(store);
}

// Whole components: "/usr/bin" holds "/usr/bin/x", not "/usr/binx".
bool in_linux_system_directory(std::string_view path) {
  // The size test comes first, so the character after the prefix is read only when there is one.
  // The folder itself counts as inside. Listed folders must not end in "/", or the next-character
  // test would miss their contents.
  for (std::string_view dir : linux_system_directories())
    if (path.starts_with(dir) && (path.size() == dir.size() || path[dir.size()] == '/')) return true;
  return false;
}

// "/" is let through so that the separators of a path survive; bytes outside this set are
// percent-encoded by install_folder_uri.
bool unreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~' || c == '/';
}

}  // namespace

CommandResult bind_game_executable(App& app, const Json& args, const FileSystemFacts& facts,
                                   const util::Clock& clock) {
  auto a = read_bind_args(args);
  if (!a) return std::unexpected(invalid_args("bind_game_executable", a.error()));
  auto accepted = validate_game_executable(a->executable_path, facts);
  if (!accepted) return std::unexpected(accepted.error().text());
  const std::string file = accepted->filename().string();
  // The file name must be valid UTF-8, since it is stored as it is and also normalised. The full
  // path and folder below go through utf8_lossy instead of being refused.
  if (!util::is_utf8(file)) return std::unexpected(std::string("invalid_executable_name"));

  const std::uint64_t now = clock.unix_ms();
  UserGameProcessBinding b;
  b.game_id = std::move(a->game_id);
  b.game_name = std::move(a->game_name);
  b.igdb_id = a->igdb_id;
  b.executable_name = file;
  b.normalized_executable_name = normalize_executable_name(file);
  b.executable_path = util::utf8_lossy(accepted->string());
  if (accepted->has_parent_path()) b.install_dir = util::utf8_lossy(accepted->parent_path().string());
  b.source = BindingSource::ManualExe;
  b.created_at = now;
  b.updated_at = now;
  // The lambda moves the binding out of a local variable. That works because change_store calls it
  // exactly once, before this function returns.
  return change_store(app.app_data_dir(), clock,
                      [&](GameDetectionStore& store) { upsert_user_binding(store, std::move(b), clock); });
}

CommandResult ignore_game_process(App& app, const Json& args, const util::Clock& clock) {
  auto a = read_ignore_args(args);
  if (!a) return std::unexpected(invalid_args("ignore_game_process", a.error()));
  const auto mode = ignore_mode_from_text(a->mode);
  if (!mode) return std::unexpected("unknown_ignore_mode:" + a->mode);

  const std::uint64_t now = clock.unix_ms();
  IgnoredProcess entry;
  entry.executable_name = std::move(a->executable_name);
  entry.executable_path = std::move(a->executable_path);
  entry.mode = *mode;
  entry.created_at = now;
  // With "never_ask" expires_at stays absent, so only an "ignore_once" entry carries an end time,
  // counted from the same clock reading as created_at.
  if (*mode == IgnoreMode::IgnoreOnce) entry.expires_at = now + kIgnoreOnceMs;
  return change_store(app.app_data_dir(), clock,
                      [&](GameDetectionStore& store) { add_ignored_process(store, std::move(entry), clock); });
}

std::expected<std::string, std::string> install_folder_uri(std::string_view path, const FileSystemFacts& facts) {
  const auto info = facts.stat(std::string(path));
  if (!info) return std::unexpected(std::string("validation:executable_not_found"));
  const std::string normalized = normalize_windows_path(util::utf8_lossy(path));
  for (const auto& dir : system_directories(facts))
    if (normalized.starts_with(dir)) return std::unexpected(std::string("validation:in_system_directory"));

  std::error_code ec;
  fs::path folder = fs::absolute(fs::path(path), ec);
  // If no absolute path can be formed, the path is used as given.
  if (ec) folder = fs::path(path);
  // A regular file is replaced by its folder, "/g/a/x.sh" by "/g/a"; anything else is opened as it
  // stands.
  if (info->regular_file) folder = folder.parent_path();
  // Resolves "." and ".." before the comparison, so "/opt/../usr/bin" is tested as "/usr/bin".
  const std::string text = folder.lexically_normal().string();
  if (in_linux_system_directory(text)) return std::unexpected(std::string("validation:in_system_directory"));

  std::string uri = "file://";
  for (unsigned char c : text) {
    if (unreserved(c)) uri += static_cast<char>(c);
    else util::append_percent_encoded(uri, c);
  }
  return uri;
}

SyncAnswer open_game_install_folder(App& /*app*/, std::string path, platform::process::ProcessLauncher& launcher) {
  auto uri = install_folder_uri(path);
  if (!uri) return CommandResult(std::unexpected(uri.error()));
  // The closure owns the URI but holds only a pointer to the launcher, which must outlive the
  // deferred call. A refused path is answered above without deferring anything.
  return Deferred{[uri = std::move(*uri), launcher = &launcher]() -> CommandResult {
    if (auto opened = launcher->open_uri(uri); !opened) return std::unexpected("spawn_failed:" + opened.error());
    return Json(nullptr);
  }};
}

Json detect_games_snapshot(App& app, const platform::process::ProcessLister& lister, GameDetectionCache* cache) {
  const auto dir = app.app_data_dir();
  GameDetectionSnapshot snapshot;
  {
    // The inner block ends the lock before the snapshot is turned into JSON, so other store
    // commands wait only for the detection run. The cache is used under this lock too.
    std::lock_guard lock(game_detection_store_mutex(dir));
    snapshot = run_game_detection(dir, lister, real_file_system_facts(), util::system_clock(), cache);
  }
  // Covers the conversion only: if it throws, the fallback snapshot is answered in its place.
  try {
    return to_json(std::move(snapshot));
  } catch (...) {
    return fallback_snapshot_json();
  }
}

}  // namespace kavo::games
