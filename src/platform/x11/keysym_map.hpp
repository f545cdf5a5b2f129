// X11 keys and pointer buttons as the Windows virtual-key codes the program uses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavo::platform::x11 {

// The code of a keyboard keysym (a key's unshifted symbol): letters, digits, F1-F12,
// the punctuation keys, Space/Tab/Enter/Backspace/Escape, the navigation keys, the
// numeric keypad, left and right Ctrl/Alt/Shift/Super. nullopt for the rest.
std::optional<std::uint32_t> vk_for_keysym(std::uint32_t keysym);

// The code a key has at its place on a US keyboard, by its XKB key name ("AD01" is Q,
// "AE01" is 1, "AB08" is the comma key); the letter, digit and punctuation keys only.
std::optional<std::uint32_t> us_position_vk(std::string_view key_name);

// One key of the active layout group: its XKB name and the keysyms of its first two
// levels (0 where it has none).
struct KeySymbols {
  std::string name;
  std::uint32_t level1 = 0;
  std::uint32_t level2 = 0;
};

// The codes of a whole layout, as Windows gives them: a key carrying a Latin letter or a
// digit on its first two levels has that letter's or digit's code; other keys of the
// letter, digit and punctuation rows have their US position's code, unless that code is a
// letter or digit another key of this layout carries (AZERTY's comma key sits where US has
// M): then the code of its own first symbol; every other key the code of its first
// symbol. One code per key, in the same order; 0 for a key without one.
std::vector<std::uint32_t> vks_for_layout(const std::vector<KeySymbols>& keys);

// Button 2 (middle) gives 4, buttons 8 and 9 (back, forward) give 5 and 6; nullopt
// for the others (left, right, the wheel).
std::optional<std::uint32_t> vk_for_button(std::uint32_t button);

}  // namespace kavo::platform::x11
