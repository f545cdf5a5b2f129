// The commands that change what detection knows (bindings, ignore entries), open a
// game's folder, and run one detection pass.
#pragma once

#include <string>
#include <string_view>

#include "features/games/executable_validation.hpp"
#include "features/games/game_detection.hpp"
#include "platform/process/process_launcher.hpp"
#include "platform/process/process_lister.hpp"
#include "platform/shell/commands.hpp"
#include "util/clock.hpp"
#include "util/json.hpp"

namespace kavo::games {

// `args` of bind_game_executable: {game_id, game_name, igdb_id?, executable_path}.
// Validates the executable (its refusal text alone), upserts a manual_exe binding and
// answers the whole store.
platform::shell::CommandResult bind_game_executable(platform::shell::App& app, const util::Json& args,
                                                    const FileSystemFacts& facts = real_file_system_facts(),
                                                    const util::Clock& clock = util::system_clock());

// `args` of ignore_game_process: {executable_name, executable_path?, mode}. "ignore_once"
// lasts 24 hours, "never_ask" for good; any other mode is "unknown_ignore_mode:{mode}".
platform::shell::CommandResult ignore_game_process(platform::shell::App& app, const util::Json& args,
                                                   const util::Clock& clock = util::system_clock());

inline constexpr std::uint64_t kIgnoreOnceMs = 86'400'000;

// The URI handed to the desktop: file:// and the percent-encoded absolute path of the
// folder itself, or of a file's containing folder. "validation:executable_not_found"
// when nothing is there, "validation:in_system_directory" for system folders.
std::expected<std::string, std::string> install_folder_uri(std::string_view path,
                                                           const FileSystemFacts& facts = real_file_system_facts());

// Checks at once; the opening itself is Deferred (the opener may take seconds) and
// fails with "spawn_failed:{reason}".
platform::shell::SyncAnswer open_game_install_folder(platform::shell::App& app, std::string path,
                                                     platform::process::ProcessLauncher& launcher);

// One detection pass over the app data folder's store, the Steam libraries and
// `lister`, keeping what it read in `cache` (when given) for the next; never fails.
util::Json detect_games_snapshot(platform::shell::App& app, const platform::process::ProcessLister& lister,
                                 GameDetectionCache* cache = nullptr);

}  // namespace kavo::games
