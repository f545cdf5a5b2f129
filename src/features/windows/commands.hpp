// The window, overlay and picker commands.
#pragma once

#include <vector>

#include "platform/shell/commands.hpp"

namespace kavo::windows {

// set_overlay_interactive_rect, focus_hub_window, move_overlay_to_corner,
// clamp_overlay_position_to_screens, the three browser_pane_* rows,
// select_game_executable, select_visual_image, remove_visual_image_copy and
// overlay_assets_list.
std::vector<platform::shell::CommandRow> windows_commands();

}  // namespace kavo::windows
