// Tells the overlay page when a drag of its window has ended.
#pragma once

#include "platform/shell/shell.hpp"

namespace kavo::windows {

inline constexpr std::string_view kOverlayDragEndEvent = "kavo://overlay-drag-end";

// Listens to the shell's window events: each MoveEnded of `popup` sends
// kavo://overlay-drag-end (payload null) to `popup` only. Without a `popup` window it
// logs and installs nothing.
void install_overlay_drag_end(platform::shell::App& app);

}  // namespace kavo::windows
