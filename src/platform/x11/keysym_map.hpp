// X11 keysyms and pointer buttons as the Windows virtual-key codes the program uses.
#pragma once

#include <cstdint>
#include <optional>

namespace kavo::platform::x11 {

// The code of a keyboard keysym (a key's unshifted symbol): letters, digits, F1-F12,
// the punctuation keys, Space/Tab/Enter/Backspace/Escape, the navigation keys, the
// numeric keypad, left and right Ctrl/Alt/Shift/Super. nullopt for the rest.
std::optional<std::uint32_t> vk_for_keysym(std::uint32_t keysym);

// Button 2 (middle) gives 4, buttons 8 and 9 (back, forward) give 5 and 6; nullopt
// for the others (left, right, the wheel).
std::optional<std::uint32_t> vk_for_button(std::uint32_t button);

}  // namespace kavo::platform::x11
