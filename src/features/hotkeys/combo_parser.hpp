// Combination texts ("Ctrl+Shift+Space") to virtual-key codes and back, and the error
// type of the hotkey machinery.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavo::hotkeys {

// Modifier codes of a combination: "Ctrl" 17, "Alt" 18, "Shift" 16, "Meta" 91.
inline constexpr std::uint32_t kVkShift = 16;
inline constexpr std::uint32_t kVkControl = 17;
inline constexpr std::uint32_t kVkMenu = 18;
inline constexpr std::uint32_t kVkLeftWin = 91;
inline constexpr std::uint32_t kVkEscape = 27;

struct ParsedCombo {
  std::vector<std::uint32_t> modifiers;  // in text order, repeats kept
  std::uint32_t key = 0;
  bool operator==(const ParsedCombo&) const = default;
};

struct HotkeyError {
  enum class Kind { AlreadyRegistered, NotFound, RegistrationFailed, Platform };
  Kind kind = Kind::Platform;
  std::string detail;

  // "hotkey already registered: {}", "hotkey not found: {}", "registration failed: {}",
  // "platform error: {}".
  std::string text() const;
};

// Splits at every "+" (no trimming); the last piece is the key and is looked up first.
// Errors (kind Platform): "unknown key code: {piece}", "unknown modifier: {piece}".
std::expected<ParsedCombo, HotkeyError> parse_combo(std::string_view text);

// The key's name ("KeyA", "Digit0", "F1", "Mouse3", "Space", ...); nullopt for a code
// without one (Escape, modifiers, the numeric keypad, F13 and above, ...).
std::optional<std::string_view> key_name_for_vk(std::uint32_t code);

// A combination as the desktop's shortcut notation writes it: "CTRL", "ALT", "SHIFT",
// "LOGO", then the key's keysym name, joined by "+" ("Ctrl+KeyA" -> "CTRL+a"). Empty for
// a mouse button or a text that does not parse.
std::string shortcut_trigger(std::string_view combo);

}  // namespace kavo::hotkeys
