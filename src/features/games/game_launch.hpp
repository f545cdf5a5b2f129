// Starting a game: through Steam by app id, through a launcher URI, or by running
// its executable in its own folder. Nothing is remembered or waited for.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "features/games/executable_validation.hpp"
#include "platform/process/process_launcher.hpp"
#include "util/clock.hpp"
#include "util/json.hpp"

namespace kavo::games {

using util::Json;

// The command argument `target`, tagged by "kind".
struct SteamUriArg {
  std::uint32_t app_id = 0;
};
struct ExecutableArg {
  std::string path;
  std::vector<std::string> args;  // absent: none
};
struct UrlArg {
  std::string url;
};
using LaunchTargetArg = std::variant<SteamUriArg, ExecutableArg, UrlArg>;

// The error is the argument reader's detail text ("missing field `app_id`", ...).
std::expected<LaunchTargetArg, std::string> read_launch_target_arg(const Json& v);

// What is actually launched.
struct SteamAppTarget {
  std::uint32_t app_id = 0;
};
struct UriTarget {
  std::string uri;
};
struct ExecutableTarget {
  std::filesystem::path path;
  std::vector<std::string> args;
  std::optional<std::filesystem::path> working_dir;
};
using LaunchTarget = std::variant<SteamAppTarget, UriTarget, ExecutableTarget>;

struct LaunchResult {
  std::string kind;  // "steam_uri", "url" or "executable"
  std::optional<std::uint32_t> pid;
  std::uint64_t started_at = 0;
  bool operator==(const LaunchResult&) const = default;
};
// {kind, pid (null for URIs), started_at} in that order.
Json to_json(const LaunchResult& result);

struct LaunchError {
  enum class Kind {
    Validation,   // "validation:{}" with the refusal's text
    InvalidUri,   // "invalid_uri:{}" with the URI
    SpawnFailed,  // "spawn_failed:{}" with the description
  };
  Kind kind = Kind::SpawnFailed;
  std::string detail;
  std::string text() const;
  bool operator==(const LaunchError&) const = default;
};

// The detail of a URI the desktop's handler could not take: "shellexecute_failed:{}".
std::string shellexecute_failed(std::string_view reason);
// The code the shell answers for a URI whose scheme no program is registered for.
inline constexpr std::string_view kNoAssociation = "31";

// Steam app ids and URIs unchanged; an executable is validated and gets its parent
// folder as working folder (none when the path has no parent).
std::expected<LaunchTarget, ExecutableValidationError> launch_target_from_arg(
    const LaunchTargetArg& arg, const FileSystemFacts& facts = real_file_system_facts());

// The start failure of a Windows program on a machine without Wine.
inline constexpr std::string_view kWineMissing = "wine not found on PATH; install Wine to start Windows programs";

// The first absolute PATH folder holding an executable regular file named `program`.
std::optional<std::string> find_on_path(std::string_view program, const FileSystemFacts& facts);

// The Wine prefix an executable lies in: the folder above its drive_c, when that folder
// holds dosdevices or system.reg.
std::optional<std::filesystem::path> wine_prefix_of(const std::filesystem::path& executable,
                                                    const FileSystemFacts& facts);

// A launcher address that starts a game: "steam://rungameid/{digits}", "steam://run/{digits}",
// or "com.epicgames.launcher://apps/{app}" with an optional query of plain name=value
// pairs. White space, control characters and anything past these forms refuse it.
bool is_launcher_uri(std::string_view uri);

// Steam app: opens "steam://rungameid/{id}". URI: must pass is_launcher_uri; any other
// is "invalid_uri:{uri}". A URI whose scheme the desktop has no handler for is not opened:
// "spawn_failed:shellexecute_failed:31". Executable: validated again and started with its
// arguments in its working folder; a ".exe" through `wine` on PATH (WINEPREFIX set to its
// prefix when it lies in one), "spawn_failed:" and kWineMissing without it. `started_at`
// is taken before anything else.
std::expected<LaunchResult, LaunchError> launch_game_target(const LaunchTarget& target,
                                                            platform::process::ProcessLauncher& launcher,
                                                            const FileSystemFacts& facts = real_file_system_facts(),
                                                            const util::Clock& clock = util::system_clock());

}  // namespace kavo::games
