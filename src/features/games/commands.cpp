#include "features/games/commands.hpp"

#include <algorithm>
#include <memory>
#include <mutex>

#include "features/games/game_detection_store.hpp"
#include "features/games/game_launch.hpp"
#include "features/games/library_commands.hpp"
#include "util/clock.hpp"
#include "util/json.hpp"

namespace kavo::games {

using namespace platform::shell;

namespace {
// No process source wired: the pass sees no processes.
class EmptyLister final : public platform::process::ProcessLister {
public:
  std::vector<platform::process::ProcessInfo> list_processes() const override { return {}; }
};
}  // namespace

CommandResult list_game_detection_store(platform::shell::App& app) {
  const auto dir = app.app_data_dir();
  std::lock_guard lock(game_detection_store_mutex(dir));
  return util::sorted_keys(to_json(load_game_detection_store(dir)));
}

CommandResult remove_game_executable_binding(platform::shell::App& app, std::string game_id) {
  const auto dir = app.app_data_dir();
  std::lock_guard lock(game_detection_store_mutex(dir));
  auto store = load_game_detection_store(dir);
  const auto removed = std::erase_if(store.user_bindings, [&](const auto& b) { return b.game_id == game_id; });
  if (removed > 0) {
    store.updated_at = util::now_unix_ms();
    if (auto saved = save_game_detection_store(dir, store); !saved) return std::unexpected(saved.error());
  }
  return util::sorted_keys(to_json(store));
}

bool bound_on_this_machine(const std::filesystem::path& data_dir, const std::filesystem::path& executable) {
  std::lock_guard lock(game_detection_store_mutex(data_dir));
  const auto store = load_game_detection_store(data_dir);
  return std::ranges::any_of(store.user_bindings,
                             [&](const auto& b) { return b.executable_path == executable.string(); });
}

SyncAnswer launch_game(platform::shell::App& app, const util::Json& target,
                       platform::process::ProcessLauncher& launcher) {
  auto arg = read_launch_target_arg(target);
  if (!arg) return CommandResult(std::unexpected("invalid args `target` for command `launch_game`: " + arg.error()));
  auto request = launch_target_from_arg(*arg);
  if (!request) return CommandResult(std::unexpected(request.error().text()));
  // Opening a URI waits for the opener's verdict, and the store is read: not on the UI thread.
  return Deferred{[request = std::move(*request), launcher = &launcher, dir = app.app_data_dir()]() -> CommandResult {
    // The library is synchronised between machines; only an executable the user bound on
    // this one is started.
    if (const auto* exe = std::get_if<ExecutableTarget>(&request); exe && !bound_on_this_machine(dir, exe->path))
      return std::unexpected(std::string(kNotBoundHere));
    auto result = launch_game_target(request, *launcher);
    if (!result) return std::unexpected(result.error().text());
    return to_json(*result);
  }};
}

std::vector<CommandRow> games_commands(const GamesDeps& deps) {
  // The store's file may be large or not a file at all: every command that reads it
  // answers Deferred, so the work runs on the blocking pool and never holds the UI thread.
  auto later = [](auto work) -> SyncAnswer { return Deferred{std::move(work)}; };
  std::vector<CommandRow> rows;
  rows.push_back(sync_command("list_game_detection_store", [later](App& app) {
    return later([&app] { return list_game_detection_store(app); });
  }));
  rows.push_back(sync_command(
      "remove_game_executable_binding",
      [later](App& app, std::string game_id) {
        return later([&app, game_id = std::move(game_id)] { return remove_game_executable_binding(app, game_id); });
      },
      text("gameId")));
  rows.push_back(sync_command(
      "launch_game",
      [launcher = deps.launcher](App& app, Json target) -> SyncAnswer {
        if (launcher == nullptr) return CommandResult(std::unexpected(std::string("no process launcher")));
        return launch_game(app, target, *launcher);
      },
      json("target")));
  rows.push_back(sync_command(
      "ignore_game_process",
      [later](App& app, Json args) { return later([&app, args = std::move(args)] { return ignore_game_process(app, args); }); },
      json("args")));
  rows.push_back(sync_command(
      "bind_game_executable",
      [later](App& app, Json args) { return later([&app, args = std::move(args)] { return bind_game_executable(app, args); }); },
      json("args")));
  rows.push_back(sync_command(
      "open_game_install_folder",
      [launcher = deps.launcher](App& app, std::string path) -> SyncAnswer {
        if (launcher == nullptr) return CommandResult(std::unexpected(std::string("no process launcher")));
        return open_game_install_folder(app, std::move(path), *launcher);
      },
      text("path")));
  // The pass runs every few seconds: what it read of the Steam libraries is kept for the next.
  auto cache = std::make_shared<GameDetectionCache>();
  rows.push_back(sync_command("detect_games_snapshot", [later, processes = deps.processes, cache](App& app) {
    return later([&app, processes, cache]() -> CommandResult {
      static const EmptyLister kNone;
      return detect_games_snapshot(app, processes ? *processes : kNone, cache.get());
    });
  }));
  return rows;
}

}  // namespace kavo::games
