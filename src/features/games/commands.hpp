// The game library commands.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/process/process_launcher.hpp"
#include "platform/process/process_lister.hpp"
#include "platform/shell/commands.hpp"
#include "util/json.hpp"

namespace kavo::games {

struct GamesDeps {
  platform::process::ProcessLauncher* launcher = nullptr;  // launch_game, open_game_install_folder
  const platform::process::ProcessLister* processes = nullptr;  // detect_games_snapshot
};

// The game rows: the store rows, bindings and ignore entries, launch_game,
// open_game_install_folder and detect_games_snapshot. All are sync rows; those that read
// the store or hand work to the desktop answer Deferred, so the UI thread never waits
// on a file or a program (the store's mutex keeps load-change-save sequences apart).
std::vector<platform::shell::CommandRow> games_commands(const GamesDeps& deps);


// The store of the application data folder as JSON, keys in ascending byte order (the
// file keeps its own field order); a missing or damaged file answers the empty store
// (a damaged one is set aside first). Never fails.
platform::shell::CommandResult list_game_detection_store(platform::shell::App& app);

// Drops every binding of `game_id`, restamps and saves the store when one was
// dropped, and answers the store as list_game_detection_store does. An unknown id
// writes nothing.
platform::shell::CommandResult remove_game_executable_binding(platform::shell::App& app, std::string game_id);

// An executable that no binding of this machine's store names (by its exact path).
inline constexpr std::string_view kNotBoundHere = "executable_not_bound";

// Reads `target` (a malformed one answers the invalid-argument text for `target`) and
// validates an executable (its refusal text alone), answering either at once. The
// launch itself is Deferred, since opening a URI may wait for the opener (seconds): its
// work refuses an executable not bound in this machine's store (kNotBoundHere) and
// answers the LaunchResult JSON or the LaunchError text.
platform::shell::SyncAnswer launch_game(platform::shell::App& app, const util::Json& target,
                                        platform::process::ProcessLauncher& launcher);

}  // namespace kavo::games
