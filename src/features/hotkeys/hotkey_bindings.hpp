// The three hotkey bindings as texts, and their JSON forms.
#pragma once

#include <expected>
#include <string>

#include "util/json.hpp"

namespace kavo::hotkeys {

// Combination texts, kept verbatim (never normalised). Default-constructed: the defaults.
struct HotkeyBindings {
  std::string ask_combo = "Ctrl+Space";
  std::string stop_combo = "Ctrl+Tab";
  std::string cycle_combo = "Alt+KeyB";
  bool operator==(const HotkeyBindings&) const = default;
};

// {"ask_combo", "stop_combo", "cycle_combo"} in this order.
util::Json to_json(const HotkeyBindings& bindings);

// From an object (all three keys, string values; other keys are ignored) or an array of
// exactly three strings in field order. Errors as the command arguments word them:
// "missing field `stop_combo`", "invalid type: integer `5`, expected a string",
// "invalid length 2, expected struct HotkeyBindings with 3 elements",
// "invalid length 4, expected fewer elements in array",
// "invalid type: string \"x\", expected struct HotkeyBindings".
std::expected<HotkeyBindings, std::string> read_hotkey_bindings(const util::Json& v);

}  // namespace kavo::hotkeys
