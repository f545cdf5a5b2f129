#include "features/games/game_detection_store.hpp"

#include <array>
#include <utility>

#include "util/atomic_file.hpp"
#include "util/json.hpp"
#include "util/json_record.hpp"

namespace kavo::games {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 5> kBindingSourceTexts = {"user_confirmed", "manual_exe", "steam_manifest",
                                                                 "epic_manifest", "seed"};
constexpr std::array<std::string_view, 2> kIgnoreModeTexts = {"ignore_once", "never_ask"};

// ---------------------------------------------------------------------------
// Reading

using util::Read;

Read<BindingSource> read_source(const Json& v) { return util::variant_of(v, binding_source_from_text); }
Read<IgnoreMode> read_mode(const Json& v) { return util::variant_of(v, ignore_mode_from_text); }

Read<UserGameProcessBinding> read_binding(const Json& v) {
  KAVO_TRY(obj, util::object(v, "UserGameProcessBinding"));
  const Json& o = **obj;
  KAVO_TRY(game_id, util::required(o, "game_id", util::read_string));
  KAVO_TRY(game_name, util::required(o, "game_name", util::read_string));
  KAVO_TRY(igdb_id, util::optional(o, "igdb_id", util::read_u32));
  KAVO_TRY(executable_name, util::required(o, "executable_name", util::read_string));
  KAVO_TRY(normalized, util::required(o, "normalized_executable_name", util::read_string));
  KAVO_TRY(executable_path, util::optional(o, "executable_path", util::read_string));
  KAVO_TRY(install_dir, util::optional(o, "install_dir", util::read_string));
  KAVO_TRY(source, util::required(o, "source", read_source));
  KAVO_TRY(created_at, util::required(o, "created_at", util::read_u64));
  KAVO_TRY(updated_at, util::required(o, "updated_at", util::read_u64));
  KAVO_TRY(last_seen, util::optional(o, "last_seen_running_at", util::read_u64));
  return UserGameProcessBinding{std::move(*game_id),        std::move(*game_name),    *igdb_id,
                                std::move(*executable_name), std::move(*normalized),   std::move(*executable_path),
                                std::move(*install_dir),     *source,                  *created_at,
                                *updated_at,                 *last_seen};
}

Read<IgnoredProcess> read_ignored(const Json& v) {
  KAVO_TRY(obj, util::object(v, "IgnoredProcess"));
  const Json& o = **obj;
  KAVO_TRY(executable_name, util::required(o, "executable_name", util::read_string));
  KAVO_TRY(executable_path, util::optional(o, "executable_path", util::read_string));
  KAVO_TRY(mode, util::required(o, "mode", read_mode));
  KAVO_TRY(created_at, util::required(o, "created_at", util::read_u64));
  KAVO_TRY(expires_at, util::optional(o, "expires_at", util::read_u64));
  return IgnoredProcess{std::move(*executable_name), std::move(*executable_path), *mode, *created_at, *expires_at};
}

Read<ScanRoot> read_scan_root(const Json& v) {
  KAVO_TRY(obj, util::object(v, "ScanRoot"));
  const Json& o = **obj;
  KAVO_TRY(path, util::required(o, "path", util::read_string));
  KAVO_TRY(source, util::required(o, "source", util::read_string));
  KAVO_TRY(enabled, util::required(o, "enabled", util::read_bool));
  KAVO_TRY(created_at, util::required(o, "created_at", util::read_u64));
  return ScanRoot{std::move(*path), std::move(*source), *enabled, *created_at};
}

// ---------------------------------------------------------------------------
// Writing

Json binding_json(const UserGameProcessBinding& b) {
  Json o = Json::object();
  o["game_id"] = b.game_id;
  o["game_name"] = b.game_name;
  if (b.igdb_id) o["igdb_id"] = *b.igdb_id;
  o["executable_name"] = b.executable_name;
  o["normalized_executable_name"] = b.normalized_executable_name;
  if (b.executable_path) o["executable_path"] = *b.executable_path;
  if (b.install_dir) o["install_dir"] = *b.install_dir;
  o["source"] = std::string(to_text(b.source));
  o["created_at"] = b.created_at;
  o["updated_at"] = b.updated_at;
  if (b.last_seen_running_at) o["last_seen_running_at"] = *b.last_seen_running_at;
  return o;
}

Json ignored_json(const IgnoredProcess& p) {
  Json o = Json::object();
  o["executable_name"] = p.executable_name;
  if (p.executable_path) o["executable_path"] = *p.executable_path;
  o["mode"] = std::string(to_text(p.mode));
  o["created_at"] = p.created_at;
  if (p.expires_at) o["expires_at"] = *p.expires_at;
  return o;
}

Json scan_root_json(const ScanRoot& r) {
  Json o = Json::object();
  o["path"] = r.path;
  o["source"] = r.source;
  o["enabled"] = r.enabled;
  o["created_at"] = r.created_at;
  return o;
}

}  // namespace

std::string_view to_text(BindingSource source) { return kBindingSourceTexts[static_cast<std::size_t>(source)]; }
std::string_view to_text(IgnoreMode mode) { return kIgnoreModeTexts[static_cast<std::size_t>(mode)]; }

std::optional<BindingSource> binding_source_from_text(std::string_view text) {
  for (std::size_t i = 0; i < kBindingSourceTexts.size(); ++i)
    if (kBindingSourceTexts[i] == text) return static_cast<BindingSource>(i);
  return std::nullopt;
}

std::optional<IgnoreMode> ignore_mode_from_text(std::string_view text) {
  for (std::size_t i = 0; i < kIgnoreModeTexts.size(); ++i)
    if (kIgnoreModeTexts[i] == text) return static_cast<IgnoreMode>(i);
  return std::nullopt;
}

GameDetectionStore default_game_detection_store(std::uint64_t now) {
  GameDetectionStore store;
  store.version = 1;
  store.updated_at = now;
  return store;
}

Json to_json(const GameDetectionStore& store) {
  Json o = Json::object();
  o["version"] = store.version;
  o["updated_at"] = store.updated_at;
  Json bindings = Json::array();
  for (const auto& b : store.user_bindings) bindings.push_back(binding_json(b));
  o["user_bindings"] = std::move(bindings);
  Json ignored = Json::array();
  for (const auto& p : store.ignored_processes) ignored.push_back(ignored_json(p));
  o["ignored_processes"] = std::move(ignored);
  Json roots = Json::array();
  for (const auto& r : store.scan_roots) roots.push_back(scan_root_json(r));
  o["scan_roots"] = std::move(roots);
  return o;
}

std::expected<GameDetectionStore, std::string> game_detection_store_from_json(const Json& doc) {
  KAVO_TRY(obj, util::object(doc, "GameDetectionStore"));
  const Json& o = **obj;
  KAVO_TRY(version, util::required(o, "version", util::read_u32));
  KAVO_TRY(updated_at, util::required(o, "updated_at", util::read_u64));
  KAVO_TRY(bindings, util::list(o, "user_bindings", read_binding));
  KAVO_TRY(ignored, util::list(o, "ignored_processes", read_ignored));
  KAVO_TRY(roots, util::list(o, "scan_roots", read_scan_root));
  return GameDetectionStore{*version, *updated_at, std::move(*bindings), std::move(*ignored), std::move(*roots)};
}

std::string serialize_game_detection_store(const GameDetectionStore& store) { return util::write_pretty(to_json(store)); }

std::expected<GameDetectionStore, std::string> parse_game_detection_store(std::string_view text) {
  auto doc = util::parse_strict(text);
  if (!doc) return std::unexpected(doc.error());
  return game_detection_store_from_json(*doc);
}

fs::path game_detection_store_path(const fs::path& dir) { return dir / kGameDetectionStoreFileName; }

std::mutex& game_detection_store_mutex(const fs::path& dir) { return util::path_mutex(game_detection_store_path(dir)); }

GameDetectionStore load_game_detection_store(const fs::path& dir, const util::Clock& clock) {
  const fs::path path = game_detection_store_path(dir);
  auto text = util::read_file(path);
  if (!text) {
    // A failed read says nothing about the content: the file stays, and saves
    // over it are refused until a read succeeds.
    return default_game_detection_store(clock.unix_ms());
  }
  if (auto store = parse_game_detection_store(*text)) return std::move(*store);
  // Read but undecodable: out of the way of the next save (a failed rename
  // leaves it where it is). The store writes no log lines.
  (void)util::move_aside(path, clock.unix_ms());
  return default_game_detection_store(clock.unix_ms());
}

std::expected<void, std::string> save_game_detection_store(const fs::path& dir, const GameDetectionStore& store) {
  // One fixed temp name beside the store: its writers hold the store's mutex.
  fs::path tmp = game_detection_store_path(dir).replace_extension("tmp");
  return util::save_atomic(game_detection_store_path(dir), serialize_game_detection_store(store),
                           util::SaveOptions{.temp_name = tmp.filename().string()});
}

}  // namespace kavo::games
