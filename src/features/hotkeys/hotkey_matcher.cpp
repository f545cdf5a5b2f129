/*
 * Compares key and button events with the three combinations in HotkeyState and sends a message on
 * its channel when one is hit. The hook thread comes in through handle_input_event, which updates
 * the tracked modifiers, corrects them and then matches; the desktop's shortcuts come in through
 * handle_shortcut and drive the same held flags. While capture mode is on, matching gives way to
 * spelling out the pressed keys as text. The functions that use the guarded state lock its mutex
 * themselves, and it is not recursive, so they must not be called with it held.
 */
#include "features/hotkeys/hotkey_matcher.hpp"

#include <array>
#include <utility>

namespace kavo::hotkeys {

namespace {

using platform::input::InputEvent;

// The flag a modifier key drives; nullptr for other keys.
bool* flag_of_key(ModifierFlags& flags, std::uint32_t code) {
  switch (code) {
    case 17: case 162: case 163: return &flags.ctrl;
    case 18: case 164: case 165: return &flags.alt;
    case 16: case 160: case 161: return &flags.shift;
    case 91: case 92: return &flags.meta;
    default: return nullptr;
  }
}

// A combination's modifier code is tested against one flag.
bool flag_of_modifier(const ModifierFlags& flags, std::uint32_t code) {
  switch (code) {
    case kVkControl: return flags.ctrl;
    case kVkMenu: return flags.alt;
    case kVkShift: return flags.shift;
    case kVkLeftWin: return flags.meta;
    default: return false;
  }
}

// Asks only that the required modifiers are held; further ones do not matter, so Ctrl+Shift+Space
// also matches Ctrl+Space. A combination without modifiers passes at once.
bool modifiers_ok(const ParsedCombo& combo, const ModifierFlags& flags) {
  for (auto m : combo.modifiers)
    if (!flag_of_modifier(flags, m)) return false;
  return true;
}

struct Binding {
  const ParsedCombo& combo;
  bool& held;
  HotkeyEvent::Kind event;
};

// The caller holds the mutex for as long as it uses the result, which refers into the state.
// handle_shortcut relies on the order ask, stop, cycle.
std::array<Binding, 3> bindings(HotkeyState& s) {
  return {{{s.ask, s.ask_held, HotkeyEvent::Kind::AskDown},
           {s.stop, s.stop_held, HotkeyEvent::Kind::Stop},
           {s.cycle, s.cycle_held, HotkeyEvent::Kind::Cycle}}};
}

bool capture_event(HotkeyState& state, std::uint32_t code, bool down) {
  const bool modifier = is_modifier_key(code);
  ModifierFlags held;
  {
    std::lock_guard lock(state.mutex);
    if (modifier) *flag_of_key(state.capture_modifiers, code) = down;
    held = state.capture_modifiers;
  }
  if (!down || modifier) return true;
  // Escape is sent bare: with Ctrl held the text is still "Escape".
  if (code == kVkEscape) {
    (void)state.sender.try_send({HotkeyEvent::Kind::Capture, "Escape"});
    return true;
  }
  const auto name = key_name_for_vk(code);
  if (!name) return true;
  std::string text;
  // Fixed order, whatever was pressed first: Shift, then Ctrl still gives Ctrl+Shift+ and the key
  // name.
  if (held.ctrl) text += "Ctrl+";
  if (held.alt) text += "Alt+";
  if (held.shift) text += "Shift+";
  if (held.meta) text += "Meta+";
  text += *name;
  (void)state.sender.try_send({HotkeyEvent::Kind::Capture, std::move(text)});
  return true;
}

}  // namespace

std::uint64_t monotonic_ms(const util::Clock& clock) {
  const auto since = clock.monotonic().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

bool is_modifier_key(std::uint32_t code) {
  ModifierFlags scratch;
  return flag_of_key(scratch, code) != nullptr;
}

bool is_capturing(const HotkeyState& state, std::uint64_t now_ms) {
  const auto deadline = state.capture_deadline_ms.load();
  // The deadline itself is outside: capture begun at 1000 lasts through 30999 and is off at 31000,
  // with nothing having to clear it.
  return deadline != 0 && now_ms < deadline;
}

void track_live_modifier(HotkeyState& state, std::uint32_t code, bool down, bool up) {
  if (!down && !up) return;
  std::lock_guard lock(state.mutex);
  if (bool* flag = flag_of_key(state.live_modifiers, code)) *flag = down;
}

bool needs_modifier_check(HotkeyState& state, std::uint32_t code, bool down, std::uint64_t now_ms) {
  if (!down || is_capturing(state, now_ms)) return false;
  std::lock_guard lock(state.mutex);
  // Only a match on the tracked flags is worth a query, since confirming can clear flags but not
  // set them.
  for (const auto& b : bindings(state))
    if (b.combo.key == code && !b.combo.modifiers.empty() && modifiers_ok(b.combo, state.live_modifiers)) return true;
  return false;
}

bool binding_needs_modifiers(HotkeyState& state, std::uint32_t code, bool down, std::uint64_t now_ms) {
  if (!down || is_capturing(state, now_ms)) return false;
  std::lock_guard lock(state.mutex);
  for (const auto& b : bindings(state))
    if (b.combo.key == code && !b.combo.modifiers.empty()) return true;
  return false;
}

void confirm_live_modifiers(HotkeyState& state, ModifierFlags held) {
  std::lock_guard lock(state.mutex);
  auto& live = state.live_modifiers;
  live.ctrl = live.ctrl && held.ctrl;
  live.alt = live.alt && held.alt;
  live.shift = live.shift && held.shift;
  live.meta = live.meta && held.meta;
}

bool match_hotkey_event(HotkeyState& state, std::uint32_t code, bool down, bool up, std::uint64_t now_ms,
                        ModifierFlags by_state) {
  // Tested before the lock below, because capture_event takes the same mutex.
  if (is_capturing(state, now_ms)) return capture_event(state, code, down);
  if (!down && !up) return false;
  bool affected = false;
  std::lock_guard lock(state.mutex);
  const ModifierFlags& live = state.live_modifiers;
  const ModifierFlags held{live.ctrl || by_state.ctrl, live.alt || by_state.alt, live.shift || by_state.shift,
                           live.meta || by_state.meta};
  for (const auto& b : bindings(state)) {
    if (code != b.combo.key) continue;
    if (down) {
      if (!modifiers_ok(b.combo, held)) continue;
      affected = true;
      // exchange returns the earlier value, so auto-repeats find true and send nothing more, yet
      // still count as affected.
      if (!std::exchange(b.held, true)) (void)state.sender.try_send({b.event, {}});
    } else if (std::exchange(b.held, false)) {
      // Modifiers are not asked for on the way up: letting go of Ctrl before Space still ends
      // Ctrl+Space at the Space release.
      affected = true;
    }
  }
  return affected;
}

void handle_input_event(HotkeyState& state, platform::input::InputHook& hook, const InputEvent& event,
                        std::uint64_t now_ms) {
  if (is_modifier_key(event.code)) track_live_modifier(state, event.code, event.down, event.up);
  if (needs_modifier_check(state, event.code, event.down, now_ms)) {
    if (auto held = hook.pressed_modifiers()) confirm_live_modifiers(state, *held);
  }
  // Modifiers a virtual keyboard sets as state only count as held ones.
  ModifierFlags by_state;
  // Asked even when the tracked flags fall short, as these may supply what is missing; they serve
  // this one match and are not stored.
  if (binding_needs_modifiers(state, event.code, event.down, now_ms)) by_state = hook.state_modifiers().value_or(by_state);
  (void)match_hotkey_event(state, event.code, event.down, event.up, now_ms, by_state);
}

// A press seen by both the hook and the desktop sends one message, since the second finds the flag
// set. An unknown id does nothing.
void handle_shortcut(HotkeyState& state, std::string_view id, bool active, std::uint64_t now_ms) {
  if (is_capturing(state, now_ms)) return;
  std::lock_guard lock(state.mutex);
  const auto all = bindings(state);
  const std::array<std::string_view, 3> ids = {"ask", "stop", "cycle"};
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (ids[i] != id) continue;
    if (!active)
      all[i].held = false;
    else if (!std::exchange(all[i].held, true))
      (void)state.sender.try_send({all[i].event, {}});
  }
}

bool withhold_in_our_window(HotkeyState& state, std::uint32_t code, bool down, bool up, ModifierFlags modifiers,
                            std::uint64_t now_ms) {
  if (is_capturing(state, now_ms)) return true;
  // The bitset has 256 places, and set or test beyond them throws.
  if (code >= state.withheld_downs.size()) return false;
  std::lock_guard lock(state.mutex);
  if (down) {
    for (const auto& b : bindings(state)) {
      if (b.combo.key == code && modifiers_ok(b.combo, modifiers)) {
        // Remembered so that the up is withheld even if the modifier went up first or the
        // combination was replaced meanwhile.
        state.withheld_downs.set(code);
        return true;
      }
    }
    return false;
  }
  if (!up || !state.withheld_downs.test(code)) return false;
  state.withheld_downs.reset(code);
  return true;
}

void set_hotkey_capturing(HotkeyState& state, bool capturing, std::uint64_t now_ms) {
  std::lock_guard lock(state.mutex);
  state.capture_modifiers = {};
  state.capture_deadline_ms.store(capturing ? now_ms + kCaptureWindowMs : 0);
  // The bridge polls ask_held, so a press in progress ends at its next tick.
  state.ask_held = state.stop_held = state.cycle_held = false;
}

// One lock covers combinations and flags, so no event is matched against a mix of old and new.
void replace_combos(HotkeyState& state, ParsedCombo ask, ParsedCombo stop, ParsedCombo cycle) {
  std::lock_guard lock(state.mutex);
  state.ask = std::move(ask);
  state.stop = std::move(stop);
  state.cycle = std::move(cycle);
  state.ask_held = state.stop_held = state.cycle_held = false;
}

bool ask_held(HotkeyState& state) {
  std::lock_guard lock(state.mutex);
  return state.ask_held;
}

void clear_ask_held(HotkeyState& state) {
  std::lock_guard lock(state.mutex);
  state.ask_held = false;
}

}  // namespace kavo::hotkeys
