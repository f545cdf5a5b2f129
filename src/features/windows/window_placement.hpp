// Focus of the hub, the overlay's corner placement and the check of a saved overlay
// position against the monitors present now. Physical pixels throughout.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/command_call.hpp"
#include "platform/shell/shell.hpp"
#include "runtime/runtime.hpp"

namespace kavo::windows {

using platform::shell::Monitor;
using platform::shell::Position;

inline constexpr std::string_view kHubFocusEvent = "kavo://hub-focus";

// round(scale × 24) half away from zero, saturated; NaN gives 0.
std::int32_t corner_margin(double scale);

// Top-left of a w × h window in `corner` of `monitor`; "unknown corner: {}" otherwise.
std::expected<Position, std::string> corner_position(std::string_view corner, const Monitor& monitor,
                                                     std::int32_t w, std::int32_t h, std::int32_t margin);

// (x, y) unchanged when a monitor holds the window (left, right and bottom edges; the top
// may stand above), else 24 px in from the nearest monitor's top-left; unchanged
// without monitors.
Position clamp_to_monitors(const std::vector<Monitor>& monitors, std::int32_t x, std::int32_t y, std::int32_t w,
                           std::int32_t h);

runtime::Task<platform::shell::CommandResult> focus_hub_window(platform::shell::App& app,
                                                               std::optional<std::string> target);
runtime::Task<platform::shell::CommandResult> move_overlay_to_corner(platform::shell::App& app, std::string corner);
runtime::Task<platform::shell::CommandResult> clamp_overlay_position_to_screens(platform::shell::App& app,
                                                                                std::int32_t x, std::int32_t y,
                                                                                std::uint32_t w, std::uint32_t h);

}  // namespace kavo::windows
