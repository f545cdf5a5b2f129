#include "features/games/game_detection_store.hpp"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>
#include <utility>

#include "util/atomic_file.hpp"
#include "util/os_error.hpp"
#include "util/json.hpp"

namespace kavo::games {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 5> kBindingSourceTexts = {"user_confirmed", "manual_exe", "steam_manifest",
                                                                 "epic_manifest", "seed"};
constexpr std::array<std::string_view, 2> kIgnoreModeTexts = {"ignore_once", "never_ask"};

// ---------------------------------------------------------------------------
// Reading

template <class T>
using Read = std::expected<T, std::string>;

std::string type_name(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer";
    case Json::value_t::number_float: return "floating point";
    case Json::value_t::string: return "string";
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

std::unexpected<std::string> missing(std::string_view key) {
  return std::unexpected("missing field `" + std::string(key) + "`");
}

std::unexpected<std::string> in_field(std::string_view key, const std::string& error) {
  return std::unexpected("field `" + std::string(key) + "`: " + error);
}

// A required member read with `reader`.
template <class F>
auto required_field(const Json& obj, std::string_view key, F reader) -> decltype(reader(obj)) {
  auto it = obj.find(key);
  if (it == obj.end()) return missing(key);
  auto v = reader(*it);
  if (!v) return in_field(key, v.error());
  return v;
}

// An optional member: absent or null is no value.
template <class F>
auto optional_field(const Json& obj, std::string_view key, F reader)
    -> Read<std::optional<typename decltype(reader(obj))::value_type>> {
  using T = typename decltype(reader(obj))::value_type;
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::optional<T>{};
  auto v = reader(*it);
  if (!v) return in_field(key, v.error());
  return std::optional<T>{std::move(*v)};
}

// A list member: absent is empty; null or any other non-list is refused.
template <class T, class F>
Read<std::vector<T>> list(const Json& obj, std::string_view key, F element) {
  std::vector<T> out;
  auto it = obj.find(key);
  if (it == obj.end()) return out;
  if (!it->is_array()) return in_field(key, "invalid type: " + type_name(*it) + ", expected a sequence");
  out.reserve(it->size());
  for (const auto& e : *it) {
    auto v = element(e);
    if (!v) return in_field(key, v.error());
    out.push_back(std::move(*v));
  }
  return out;
}

Read<const Json*> object(const Json& v, std::string_view record) {
  if (!v.is_object()) {
    return std::unexpected("invalid type: " + type_name(v) + ", expected struct " + std::string(record));
  }
  return &v;
}

// An enumeration member written as its text.
template <class T>
Read<T> read_variant(const Json& v, std::optional<T> (*from_text)(std::string_view)) {
  auto text = util::read_string(v);
  if (!text) return std::unexpected(text.error());
  if (auto value = from_text(*text)) return *value;
  return std::unexpected("unknown variant `" + *text + "`");
}

Read<BindingSource> read_source(const Json& v) { return read_variant(v, binding_source_from_text); }
Read<IgnoreMode> read_mode(const Json& v) { return read_variant(v, ignore_mode_from_text); }

#define KAVO_TRY(var, expr)                                    \
  auto var = (expr);                                           \
  if (!var) return std::unexpected(std::move(var).error())

Read<UserGameProcessBinding> read_binding(const Json& v) {
  KAVO_TRY(obj, object(v, "UserGameProcessBinding"));
  const Json& o = **obj;
  KAVO_TRY(game_id, required_field(o, "game_id", util::read_string));
  KAVO_TRY(game_name, required_field(o, "game_name", util::read_string));
  KAVO_TRY(igdb_id, optional_field(o, "igdb_id", util::read_u32));
  KAVO_TRY(executable_name, required_field(o, "executable_name", util::read_string));
  KAVO_TRY(normalized, required_field(o, "normalized_executable_name", util::read_string));
  KAVO_TRY(executable_path, optional_field(o, "executable_path", util::read_string));
  KAVO_TRY(install_dir, optional_field(o, "install_dir", util::read_string));
  KAVO_TRY(source, required_field(o, "source", read_source));
  KAVO_TRY(created_at, required_field(o, "created_at", util::read_u64));
  KAVO_TRY(updated_at, required_field(o, "updated_at", util::read_u64));
  KAVO_TRY(last_seen, optional_field(o, "last_seen_running_at", util::read_u64));
  return UserGameProcessBinding{std::move(*game_id),        std::move(*game_name),    *igdb_id,
                                std::move(*executable_name), std::move(*normalized),   std::move(*executable_path),
                                std::move(*install_dir),     *source,                  *created_at,
                                *updated_at,                 *last_seen};
}

Read<IgnoredProcess> read_ignored(const Json& v) {
  KAVO_TRY(obj, object(v, "IgnoredProcess"));
  const Json& o = **obj;
  KAVO_TRY(executable_name, required_field(o, "executable_name", util::read_string));
  KAVO_TRY(executable_path, optional_field(o, "executable_path", util::read_string));
  KAVO_TRY(mode, required_field(o, "mode", read_mode));
  KAVO_TRY(created_at, required_field(o, "created_at", util::read_u64));
  KAVO_TRY(expires_at, optional_field(o, "expires_at", util::read_u64));
  return IgnoredProcess{std::move(*executable_name), std::move(*executable_path), *mode, *created_at, *expires_at};
}

Read<ScanRoot> read_scan_root(const Json& v) {
  KAVO_TRY(obj, object(v, "ScanRoot"));
  const Json& o = **obj;
  KAVO_TRY(path, required_field(o, "path", util::read_string));
  KAVO_TRY(source, required_field(o, "source", util::read_string));
  KAVO_TRY(enabled, required_field(o, "enabled", util::read_bool));
  KAVO_TRY(created_at, required_field(o, "created_at", util::read_u64));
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


// Writes `bytes` to `tmp` (created or truncated) and flushes it to disk.
std::expected<void, std::string> write_flushed(const fs::path& tmp, std::string_view bytes) {
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(util::os_error_text(errno));
  int err = 0;
  if (!util::write_all(fd, bytes) || ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) return std::unexpected(util::os_error_text(err));
  return {};
}

// Moves a damaged store out of the way so the next save cannot destroy it.
void set_aside(const fs::path& path, const util::Clock& clock) {
  fs::path bad = path;
  bad.replace_extension("bad." + std::to_string(clock.unix_ms()));
  std::error_code ec;
  fs::rename(path, bad, ec);  // a failure leaves the file where it is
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
  KAVO_TRY(obj, object(doc, "GameDetectionStore"));
  const Json& o = **obj;
  KAVO_TRY(version, required_field(o, "version", util::read_u32));
  KAVO_TRY(updated_at, required_field(o, "updated_at", util::read_u64));
  KAVO_TRY(bindings, list<UserGameProcessBinding>(o, "user_bindings", read_binding));
  KAVO_TRY(ignored, list<IgnoredProcess>(o, "ignored_processes", read_ignored));
  KAVO_TRY(roots, list<ScanRoot>(o, "scan_roots", read_scan_root));
  return GameDetectionStore{*version, *updated_at, std::move(*bindings), std::move(*ignored), std::move(*roots)};
}

#undef KAVO_TRY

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
  if (!text && text.error() == "not_found") return default_game_detection_store(clock.unix_ms());
  if (text) {
    if (auto store = parse_game_detection_store(*text)) return std::move(*store);
  }
  // Present but unreadable or undecodable.
  set_aside(path, clock);
  return default_game_detection_store(clock.unix_ms());
}

std::expected<void, std::string> save_game_detection_store(const fs::path& dir, const GameDetectionStore& store) {
  if (!dir.empty()) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return std::unexpected(util::os_error_text(ec));
  }
  const fs::path path = game_detection_store_path(dir);
  fs::path tmp = path;
  tmp.replace_extension("tmp");

  const std::string bytes = serialize_game_detection_store(store);
  if (auto written = write_flushed(tmp, bytes); !written) return written;
  if (::rename(tmp.c_str(), path.c_str()) != 0) return std::unexpected(util::os_error_text(errno));
  util::sync_folder(dir);
  return {};
}

}  // namespace kavo::games
