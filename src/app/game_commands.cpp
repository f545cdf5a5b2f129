#include "app/game_commands.hpp"

#include <mutex>

#include "core/game_detector/game_detection_store.hpp"
#include "core/game_detector/game_launch.hpp"
#include "util/clock.hpp"

namespace kavo::app {

namespace gd = core::game_detector;
using platform::shell::CommandResult;

CommandResult list_game_detection_store(platform::shell::App& app) {
  const auto dir = app.app_data_dir();
  std::lock_guard lock(gd::game_detection_store_mutex(dir));
  return gd::to_json(gd::load_game_detection_store(dir));
}

CommandResult remove_game_executable_binding(platform::shell::App& app, std::string game_id) {
  const auto dir = app.app_data_dir();
  std::lock_guard lock(gd::game_detection_store_mutex(dir));
  auto store = gd::load_game_detection_store(dir);
  const auto removed = std::erase_if(store.user_bindings, [&](const auto& b) { return b.game_id == game_id; });
  if (removed > 0) {
    store.updated_at = util::now_unix_ms();
    if (auto saved = gd::save_game_detection_store(dir, store); !saved) return std::unexpected(saved.error());
  }
  return gd::to_json(store);
}

CommandResult launch_game(platform::shell::App& /*app*/, const util::Json& target,
                          platform::process::ProcessLauncher& launcher) {
  auto arg = gd::read_launch_target_arg(target);
  if (!arg) return std::unexpected("invalid args `target` for command `launch_game`: " + arg.error());
  auto request = gd::launch_target_from_arg(*arg);
  if (!request) return std::unexpected(request.error().text());
  auto result = gd::launch_game_target(*request, launcher);
  if (!result) return std::unexpected(result.error().text());
  return gd::to_json(*result);
}

}  // namespace kavo::app
