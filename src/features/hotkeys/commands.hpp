// The hotkey commands.
#pragma once

#include <memory>
#include <vector>

#include "features/hotkeys/hotkey_bindings.hpp"
#include "features/hotkeys/hotkeys.hpp"
#include "platform/shell/commands.hpp"

namespace kavo::hotkeys {

// hotkey_get_bindings, hotkey_apply_bindings, hotkey_reset_bindings, hotkey_get_status
// and hotkey_set_capturing: sync rows over the managed HotkeyRuntime (`runtime`).
std::vector<platform::shell::CommandRow> hotkeys_commands();

// The texts last applied.
platform::shell::CommandResult hotkey_get_bindings(platform::shell::App& app, std::shared_ptr<HotkeyRuntime> runtime);
// Null, or the HotkeyError text ("platform error: unknown key code: space") with
// nothing changed.
platform::shell::CommandResult hotkey_apply_bindings(platform::shell::App& app, std::shared_ptr<HotkeyRuntime> runtime,
                                                     HotkeyBindings bindings);
platform::shell::CommandResult hotkey_reset_bindings(platform::shell::App& app,
                                                     std::shared_ptr<HotkeyRuntime> runtime);
// How far the hotkeys reach (see to_json(HotkeyReach)).
platform::shell::CommandResult hotkey_get_status(platform::shell::App& app, std::shared_ptr<HotkeyRuntime> runtime);
platform::shell::CommandResult hotkey_set_capturing(platform::shell::App& app, std::shared_ptr<HotkeyRuntime> runtime,
                                                    bool capturing);

}  // namespace kavo::hotkeys
