#include "features/games/game_launch.hpp"
#include "util/json.hpp"

#include <algorithm>
#include <array>

namespace kavo::games {

namespace {

constexpr std::string_view kEpicPrefix = "com.epicgames.launcher://";
constexpr std::array<std::string_view, 2> kSteamRunPrefixes = {"steam://rungameid/", "steam://run/"};

// A launcher URI that starts a game: the Epic launcher's scheme, or Steam's run
// forms with a numeric id and nothing after it. Other Steam URIs (uninstall,
// console, extra game arguments after the id) are refused.
bool is_launch_uri(std::string_view uri) {
  if (uri.starts_with(kEpicPrefix)) return true;
  return std::ranges::any_of(kSteamRunPrefixes, [&](std::string_view prefix) {
    if (!uri.starts_with(prefix)) return false;
    const std::string_view id = uri.substr(prefix.size());
    return !id.empty() && std::ranges::all_of(id, [](char c) { return c >= '0' && c <= '9'; });
  });
}

std::unexpected<std::string> missing(std::string_view key) {
  return std::unexpected("missing field `" + std::string(key) + "`");
}

template <class F>
auto required(const Json& obj, std::string_view key, F reader) -> decltype(reader(obj)) {
  auto it = obj.find(key);
  if (it == obj.end()) return missing(key);
  return reader(*it);
}

std::expected<std::vector<std::string>, std::string> read_args(const Json& obj) {
  std::vector<std::string> out;
  auto it = obj.find("args");
  if (it == obj.end()) return out;
  if (!it->is_array())
    return std::unexpected("invalid type: " + util::describe_json_value(*it) + ", expected a sequence");
  for (const auto& e : *it) {
    auto s = util::read_string(e);
    if (!s) return std::unexpected(s.error());
    out.push_back(std::move(*s));
  }
  return out;
}

}  // namespace

std::expected<LaunchTargetArg, std::string> read_launch_target_arg(const Json& v) {
  if (!v.is_object()) {
    return std::unexpected("invalid type: " + util::describe_json_value(v) +
                           ", expected internally tagged enum LaunchTargetArg");
  }
  auto kind_it = v.find("kind");
  if (kind_it == v.end()) return missing("kind");
  if (!kind_it->is_string()) {
    return std::unexpected("invalid type: " + util::describe_json_value(*kind_it) + ", expected variant identifier");
  }
  const auto& kind = kind_it->get_ref<const std::string&>();
  if (kind == "steam_uri") {
    auto app_id = required(v, "app_id", util::read_u32);
    if (!app_id) return std::unexpected(app_id.error());
    return SteamUriArg{*app_id};
  }
  if (kind == "executable") {
    auto path = required(v, "path", util::read_string);
    if (!path) return std::unexpected(path.error());
    auto args = read_args(v);
    if (!args) return std::unexpected(args.error());
    return ExecutableArg{std::move(*path), std::move(*args)};
  }
  if (kind == "url") {
    auto url = required(v, "url", util::read_string);
    if (!url) return std::unexpected(url.error());
    return UrlArg{std::move(*url)};
  }
  return std::unexpected("unknown variant `" + kind + "`, expected one of `steam_uri`, `executable`, `url`");
}

Json to_json(const LaunchResult& result) {
  Json o = Json::object();
  o["kind"] = result.kind;
  o["pid"] = result.pid ? Json(*result.pid) : Json(nullptr);
  o["started_at"] = result.started_at;
  return o;
}

std::string LaunchError::text() const {
  switch (kind) {
    case Kind::Validation: return "validation:" + detail;
    case Kind::InvalidUri: return "invalid_uri:" + detail;
    case Kind::SpawnFailed: return "spawn_failed:" + detail;
  }
  return "spawn_failed:" + detail;
}

std::string shellexecute_failed(std::string_view reason) { return "shellexecute_failed:" + std::string(reason); }

std::expected<LaunchTarget, ExecutableValidationError> launch_target_from_arg(const LaunchTargetArg& arg,
                                                                              const FileSystemFacts& facts) {
  if (const auto* steam = std::get_if<SteamUriArg>(&arg)) return SteamAppTarget{steam->app_id};
  if (const auto* url = std::get_if<UrlArg>(&arg)) return UriTarget{url->url};
  const auto& exe = std::get<ExecutableArg>(arg);
  auto path = validate_game_executable(exe.path, facts);
  if (!path) return std::unexpected(path.error());
  std::optional<std::filesystem::path> working_dir;
  if (auto parent = path->parent_path(); !parent.empty()) working_dir = std::move(parent);
  return ExecutableTarget{std::move(*path), exe.args, std::move(working_dir)};
}

std::expected<LaunchResult, LaunchError> launch_game_target(const LaunchTarget& target,
                                                            platform::process::ProcessLauncher& launcher,
                                                            const FileSystemFacts& facts, const util::Clock& clock) {
  const std::uint64_t started_at = clock.unix_ms();

  auto open = [&](const std::string& uri, const char* kind) -> std::expected<LaunchResult, LaunchError> {
    if (auto opened = launcher.open_uri(uri); !opened) {
      return std::unexpected(LaunchError{LaunchError::Kind::SpawnFailed, shellexecute_failed(opened.error())});
    }
    return LaunchResult{kind, std::nullopt, started_at};
  };

  if (const auto* steam = std::get_if<SteamAppTarget>(&target)) {
    return open("steam://rungameid/" + std::to_string(steam->app_id), "steam_uri");
  }
  if (const auto* uri = std::get_if<UriTarget>(&target)) {
    if (!is_launch_uri(uri->uri)) return std::unexpected(LaunchError{LaunchError::Kind::InvalidUri, uri->uri});
    return open(uri->uri, "url");
  }

  const auto& exe = std::get<ExecutableTarget>(target);
  auto path = validate_game_executable(exe.path.string(), facts);
  if (!path) return std::unexpected(LaunchError{LaunchError::Kind::Validation, path.error().text()});
  std::optional<std::filesystem::path> working_dir = exe.working_dir;
  if (!working_dir) {
    if (auto parent = path->parent_path(); !parent.empty()) working_dir = std::move(parent);
  }
  auto pid = launcher.spawn(*path, exe.args, working_dir);
  if (!pid) return std::unexpected(LaunchError{LaunchError::Kind::SpawnFailed, pid.error()});
  return LaunchResult{"executable", *pid, started_at};
}

}  // namespace kavo::games
