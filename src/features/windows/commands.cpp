#include "features/windows/commands.hpp"

#include <memory>

#include "features/windows/browser_pane.hpp"
#include "features/windows/overlay_state.hpp"
#include "features/windows/screen_capture.hpp"
#include "features/windows/screenshot.hpp"
#include "features/windows/tool_dispatcher.hpp"
#include "features/windows/visual_images.hpp"
#include "features/windows/window_placement.hpp"

namespace kavo::windows {

using namespace platform::shell;

std::vector<CommandRow> windows_commands(const WindowsServices& services) {
  std::vector<CommandRow> rows;
  rows.push_back(sync_command(
      "set_overlay_interactive_rect",
      [](App&, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, std::optional<std::int32_t> vw,
         std::optional<std::int32_t> vh, std::optional<bool> dev_bounds,
         std::shared_ptr<OverlayState> state) -> CommandResult {
        store_overlay_interactive_rect(x, y, w, h, vw, vh, dev_bounds.value_or(false), *state);
        return Json(nullptr);
      },
      i32("x"), i32("y"), i32("w"), i32("h"), opt(i32("viewportW")), opt(i32("viewportH")), opt(boolean("devBounds")),
      state<OverlayState>("state")));
  rows.push_back(async_command("focus_hub_window", &focus_hub_window, opt(text("target"))));
  rows.push_back(async_command("move_overlay_to_corner", &move_overlay_to_corner, text("corner")));
  rows.push_back(async_command("clamp_overlay_position_to_screens", &clamp_overlay_position_to_screens, i32("x"),
                               i32("y"), u32("w"), u32("h")));
  rows.push_back(sync_command("browser_pane_navigate", &browser_pane_navigate, text("url")));
  rows.push_back(sync_command("browser_pane_history", &browser_pane_history, text("direction")));
  rows.push_back(sync_command("browser_pane_current_url", &browser_pane_current_url));
  rows.push_back(async_command("select_game_executable", &select_game_executable, opt(text("title")),
                               opt(text("filterLabel")), opt(text("startFolder"))));
  // One counter for the process: the table is built once.
  rows.push_back(async_command(
      "select_visual_image",
      [counter = std::make_shared<VisualCopyCounter>()](App& app, std::optional<std::string> title,
                                                        std::optional<std::string> filter_label) {
        return select_visual_image(app, counter, std::move(title), std::move(filter_label));
      },
      opt(text("title")), opt(text("filterLabel"))));
  rows.push_back(sync_command("remove_visual_image_copy", &remove_visual_image_copy, text("path")));
  rows.push_back(sync_command("overlay_assets_list", &overlay_assets_list));
  rows.push_back(async_command("dispatch_tool", &dispatch_tool_command, text("action"), json("params"),
                               state<WindowsActionProvider>("provider")));
  const ScreenDeps screen{services.display, services.blocking};
  rows.push_back(async_command(
      "enumerate_monitors_cmd", [screen](App& app) { return enumerate_monitors_cmd(app, screen); }));
  rows.push_back(async_command(
      "capture_screen_snapshot",
      [screen](App& app, std::optional<CaptureTarget> target) {
        return capture_screen_snapshot(app, screen, std::move(target));
      },
      opt(arg("target", &read_capture_target))));
  return rows;
}

}  // namespace kavo::windows
