// The window, overlay and picker commands.
#pragma once

#include <memory>
#include <vector>

#include "platform/display/display.hpp"
#include "platform/shell/commands.hpp"
#include "runtime/runtime.hpp"

namespace kavo::windows {

// Process-wide services of the rows.
struct WindowsServices {
  std::shared_ptr<platform::display::Display> display;  // the screen; nullptr: no monitors
  runtime::Executor blocking;                           // the blocking pool (captures)
};

// set_overlay_interactive_rect, focus_hub_window, move_overlay_to_corner,
// clamp_overlay_position_to_screens, the three browser_pane_* rows,
// select_game_executable, select_visual_image, remove_visual_image_copy,
// overlay_assets_list and dispatch_tool, enumerate_monitors_cmd and capture_screen_snapshot.
std::vector<platform::shell::CommandRow> windows_commands(const WindowsServices& services = {});

}  // namespace kavo::windows
