/*
 * Turns a JSON launch argument into a started game in two steps. The argument is first read and
 * converted to a LaunchTarget, and launch_game_target then acts on that target. URI targets go to
 * the desktop through the launcher's open_uri and give no process id, while executables are
 * spawned and do. An executable is validated in both steps, so the second holds for a target
 * however it was built. No state is kept between calls: launcher, file system facts and clock are
 * all passed in.
 */
#include "features/games/game_launch.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "util/json.hpp"
#include "util/json_record.hpp"
#include "util/text.hpp"
#include "util/url.hpp"

namespace kavo::games {

namespace {

constexpr std::string_view kEpicPrefix = "com.epicgames.launcher://";
constexpr std::array<std::string_view, 2> kSteamRunPrefixes = {"steam://rungameid/", "steam://run/"};

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// An Epic app name: letters, digits, "-", "_", ".", and ":" or "%3A" between a namespace,
// catalogue id and name; never "." or "..".
bool is_epic_app(std::string_view app) {
  if (app.empty() || app == "." || app == "..") return false;
  for (std::size_t i = 0; i < app.size(); ++i) {
    const char c = app[i];
    if (is_alnum(c) || c == '-' || c == '_' || c == '.' || c == ':') continue;
    // Only the upper-case spelling is accepted. substr stops at the end of the text, so a cut-off
    // "%3" compares unequal and is refused. The skip of 2 plus the loop's own step passes all
    // three characters.
    if (c == '%' && app.substr(i, 3) == "%3A") {
      i += 2;
      continue;
    }
    return false;
  }
  return true;
}

// "name=value" pairs joined by "&", each of letters, digits, "-", "_" and ".".
bool is_plain_query(std::string_view query) {
  if (query.empty()) return false;
  while (true) {
    const auto amp = query.find('&');
    // Without a further "&", amp is npos and the pair is all that remains. A trailing "&", as in
    // "a=1&", leaves an empty last pair, which has no "=" and is refused.
    const std::string_view pair = query.substr(0, amp);
    const auto eq = pair.find('=');
    // Refuses "=1", "a" and "a=". The split is at the first "=", so in "a=b=c" the second one
    // falls into the value and fails the character test.
    if (eq == 0 || eq == std::string_view::npos || eq + 1 == pair.size()) return false;
    const auto plain = [](char c) { return is_alnum(c) || c == '-' || c == '_' || c == '.'; };
    if (!std::ranges::all_of(pair.substr(0, eq), plain) || !std::ranges::all_of(pair.substr(eq + 1), plain)) return false;
    if (amp == std::string_view::npos) return true;
    query.remove_prefix(amp + 1);
  }
}

}  // namespace

bool is_launcher_uri(std::string_view uri) {
  // The URL reader drops white space and control characters; here they refuse the text.
  if (std::ranges::any_of(uri, [](char c) {
        const auto u = static_cast<unsigned char>(c);
        // Every byte outside printable ASCII refuses the URI here, so the tests below deal with
        // plain ASCII only.
        return u <= 0x20 || u == 0x7F || u >= 0x80;
      }))
    return false;
  if (std::ranges::any_of(kSteamRunPrefixes, [&](std::string_view prefix) {
        if (!uri.starts_with(prefix)) return false;
        const std::string_view id = uri.substr(prefix.size());
        // Twenty digits is the length of the largest unsigned 64-bit number, 18446744073709551615.
        // The empty test keeps a bare prefix with no id from passing.
        return !id.empty() && id.size() <= 20 && std::ranges::all_of(id, is_digit);  // 64-bit shortcut ids
      }))
    return true;
  if (!uri.starts_with(kEpicPrefix)) return false;
  // The form the launcher's own shortcuts use: com.epicgames.launcher://apps/<app>[?<query>],
  // read as a URL and as it serialises again.
  const auto url = util::parse_url(uri);
  // A spelling that the URL reader would rewrite no longer equals the input once serialised, and
  // is refused. The parts checked below therefore describe exactly the text that is later handed
  // to the desktop.
  if (!url || util::serialize_url(*url) != uri) return false;
  if (url->host != "apps" || !url->username.empty() || !url->password.empty() || url->port || url->fragment)
    return false;
  // The path "/abc" gives the app "abc". A lone "/" leaves an empty name, and "/a/b" fails because
  // "/" is not a character of an app name.
  if (!url->path.starts_with('/') || !is_epic_app(std::string_view(url->path).substr(1))) return false;
  // A missing query is fine, but one that is present and empty is refused by is_plain_query.
  return !url->query || is_plain_query(*url->query);
}

namespace {

// The values of the argument's "kind".
enum class TargetKind { SteamUri, Executable, Url };

std::optional<TargetKind> target_kind_from_text(std::string_view text) {
  if (text == "steam_uri") return TargetKind::SteamUri;
  if (text == "executable") return TargetKind::Executable;
  if (text == "url") return TargetKind::Url;
  return std::nullopt;
}

util::Read<TargetKind> read_target_kind(const Json& v) {
  // A value that is not a string gets a type error of its own; variant_of then deals only with
  // texts, known or unknown.
  if (!v.is_string()) return std::unexpected(util::invalid_type(v, "variant identifier", util::kCommandArgument));
  return util::variant_of(v, target_kind_from_text, "one of `steam_uri`, `executable`, `url`");
}

bool is_windows_program(const std::filesystem::path& path) {
  const std::string ext = path.extension().string();
  // The case is ignored, so "Game.EXE" counts as well. A file named just ".exe" has no extension
  // for std::filesystem and is not taken for a Windows program.
  return ext.size() == 4 && util::ascii_lower(ext) == ".exe";
}

}  // namespace

std::optional<std::string> find_on_path(std::string_view program, const FileSystemFacts& facts) {
  const auto path = facts.env("PATH");
  if (!path) return std::nullopt;
  // Splits PATH at each colon: "/usr/bin::bin:/opt/" gives "/usr/bin", "", "bin" and "/opt/", of
  // which the second and third are skipped. The view points into `path`, which must stay alive
  // through the loop.
  std::string_view rest = *path;
  while (true) {
    const auto colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    // Only absolute folders: an empty or relative entry would name whatever lies in the working folder.
    if (!dir.empty() && dir.front() == '/') {
      std::string candidate(dir);
      // An entry that already ends in "/" gets no second one, so "/" and "wine" join to "/wine".
      if (candidate.back() != '/') candidate += '/';
      candidate += program;
      // A missing file, a folder or a file without the execute bit does not end the search; the
      // next entry is tried.
      if (auto f = facts.stat(candidate); f && f->regular_file && f->execute_bit) return candidate;
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> wine_prefix_of(const std::filesystem::path& executable,
                                                    const FileSystemFacts& facts) {
  // Climbs from the executable's folder towards the root. The parent of the root is the root
  // itself, so without the root_path test the loop would not end; the empty test ends it for
  // relative paths.
  for (auto dir = executable.parent_path(); !dir.empty() && dir != dir.root_path(); dir = dir.parent_path()) {
    if (dir.filename() != "drive_c") continue;
    const auto prefix = dir.parent_path();
    // For "/home/u/p/drive_c/Games/x.exe" the prefix is "/home/u/p" if either marker exists there.
    // A drive_c without a marker beside it is passed over and the climb goes on, so the innermost
    // one that qualifies wins.
    if (facts.stat((prefix / "dosdevices").string()) || facts.stat((prefix / "system.reg").string())) return prefix;
  }
  return std::nullopt;
}

std::expected<LaunchTargetArg, std::string> read_launch_target_arg(const Json& v) {
  constexpr util::RecordStyle style = util::kCommandArgument;
  if (!v.is_object()) {
    return std::unexpected(util::invalid_type(v, "internally tagged enum LaunchTargetArg", style));
  }
  // The kind is read first because it decides which other fields are required. Fields that belong
  // to another kind are not looked at.
  KAVO_TRY(kind, util::required(v, "kind", read_target_kind, style));
  if (*kind == TargetKind::SteamUri) {
    KAVO_TRY(app_id, util::required(v, "app_id", util::read_u32, style));
    return SteamUriArg{*app_id};
  }
  if (*kind == TargetKind::Url) {
    KAVO_TRY(url, util::required(v, "url", util::read_string, style));
    return UrlArg{std::move(*url)};
  }
  KAVO_TRY(path, util::required(v, "path", util::read_string, style));
  KAVO_TRY(args, util::list(v, "args", util::read_string, style));
  return ExecutableArg{std::move(*path), std::move(*args)};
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
  // Reached only when `kind` holds a value outside the enumeration; the function still returns a
  // text then.
  return "spawn_failed:" + detail;
}

std::string shellexecute_failed(std::string_view reason) { return "shellexecute_failed:" + std::string(reason); }

std::expected<LaunchTarget, ExecutableValidationError> launch_target_from_arg(const LaunchTargetArg& arg,
                                                                              const FileSystemFacts& facts) {
  if (const auto* steam = std::get_if<SteamUriArg>(&arg)) return SteamAppTarget{steam->app_id};
  if (const auto* url = std::get_if<UrlArg>(&arg)) return UriTarget{url->url};
  const auto& exe = std::get<ExecutableArg>(arg);
  // From here on the path returned by the validator is used, not the text of the argument. A
  // refusal is passed on unchanged, and launch_game_target is the one that turns it into a
  // "validation:" text.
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
    // With no program for the scheme the desktop would hand the URI to the web browser.
    if (launcher.has_uri_handler(uri.substr(0, uri.find(':'))) == false)
      return std::unexpected(LaunchError{LaunchError::Kind::SpawnFailed, shellexecute_failed(kNoAssociation)});
    if (auto opened = launcher.open_uri(uri); !opened) {
      return std::unexpected(LaunchError{LaunchError::Kind::SpawnFailed, shellexecute_failed(opened.error())});
    }
    return LaunchResult{kind, std::nullopt, started_at};
  };

  if (const auto* steam = std::get_if<SteamAppTarget>(&target)) {
    return open("steam://rungameid/" + std::to_string(steam->app_id), "steam_uri");
  }
  if (const auto* uri = std::get_if<UriTarget>(&target)) {
    // The Steam branch needs no such check, since its URI is built from a number. This text comes
    // unchanged from the argument, so it must pass before it reaches the desktop.
    if (!is_launcher_uri(uri->uri)) return std::unexpected(LaunchError{LaunchError::Kind::InvalidUri, uri->uri});
    return open(uri->uri, "url");
  }

  const auto& exe = std::get<ExecutableTarget>(target);
  // The target may not have come from launch_target_from_arg, and the file may have changed since
  // it did, so the check is made again right before the start.
  auto path = validate_game_executable(exe.path.string(), facts);
  if (!path) return std::unexpected(LaunchError{LaunchError::Kind::Validation, path.error().text()});
  std::optional<std::filesystem::path> working_dir = exe.working_dir;
  // A working folder given in the target wins; only a missing one is filled in from the validated
  // path.
  if (!working_dir) {
    if (auto parent = path->parent_path(); !parent.empty()) working_dir = std::move(parent);
  }
  if (is_windows_program(*path)) {
    // A Windows program runs through Wine, in the prefix it was installed into.
    auto wine = find_on_path("wine", facts);
    if (!wine) return std::unexpected(LaunchError{LaunchError::Kind::SpawnFailed, std::string(kWineMissing)});
    // Wine takes the program as its first argument and the game's own after it: "/g/x.exe" with
    // "-w" becomes wine "/g/x.exe" "-w".
    std::vector<std::string> args{path->string()};
    args.insert(args.end(), exe.args.begin(), exe.args.end());
    platform::process::ExtraEnvironment env;
    // Outside a prefix nothing is added, which leaves the choice of prefix to Wine and its
    // environment.
    if (auto prefix = wine_prefix_of(*path, facts)) env.emplace_back("WINEPREFIX", prefix->string());
    auto pid = launcher.spawn(*wine, args, working_dir, env);
    if (!pid) return std::unexpected(LaunchError{LaunchError::Kind::SpawnFailed, pid.error()});
    return LaunchResult{"executable", *pid, started_at};
  }
  // Other executables run directly, with their arguments unchanged and no extra environment.
  auto pid = launcher.spawn(*path, exe.args, working_dir);
  if (!pid) return std::unexpected(LaunchError{LaunchError::Kind::SpawnFailed, pid.error()});
  return LaunchResult{"executable", *pid, started_at};
}

}  // namespace kavo::games
