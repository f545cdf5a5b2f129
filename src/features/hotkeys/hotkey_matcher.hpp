// Matching key and button events against the three bindings, capture of a new
// combination, and which keys our own windows withhold. Pure logic over HotkeyState:
// callers pass the monotonic time in milliseconds.
#pragma once

#include <atomic>
#include <bitset>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "features/hotkeys/combo_parser.hpp"
#include "platform/input/input_hook.hpp"
#include "runtime/channel.hpp"
#include "util/clock.hpp"

namespace kavo::hotkeys {

using platform::input::ModifierFlags;

// What the hook side tells the bridge. There is no release message: the bridge reads
// `ask_held`.
struct HotkeyEvent {
  enum class Kind { AskDown, Stop, Cycle, Capture };
  Kind kind = Kind::AskDown;
  std::string combo;  // Capture only
  bool operator==(const HotkeyEvent&) const = default;
};

using HotkeyChannel = runtime::Channel<HotkeyEvent>;

inline constexpr std::uint64_t kCaptureWindowMs = 30000;

// Shared by the hook thread (matching), the commands (apply, capture) and the bridge
// (the ask flag). One lock guards everything but the capture deadline.
struct HotkeyState {
  HotkeyState(HotkeyChannel sender, ParsedCombo ask, ParsedCombo stop, ParsedCombo cycle)
      : sender(std::move(sender)), ask(std::move(ask)), stop(std::move(stop)), cycle(std::move(cycle)) {}

  const HotkeyChannel sender;  // unbounded: sending never waits
  std::atomic<std::uint64_t> capture_deadline_ms{0};  // 0: capture mode off

  std::mutex mutex;
  ParsedCombo ask, stop, cycle;
  bool ask_held = false, stop_held = false, cycle_held = false;
  ModifierFlags capture_modifiers;  // seen going down in capture mode
  ModifierFlags live_modifiers;     // held now, as the hook tracks them
  std::bitset<256> withheld_downs;  // keys whose down our windows withheld
};

// Milliseconds of the clock's monotonic time.
std::uint64_t monotonic_ms(const util::Clock& clock);

// 16, 17, 18, 91, 92 and 160 to 165.
bool is_modifier_key(std::uint32_t code);

// Whether capture mode is on at `now_ms`.
bool is_capturing(const HotkeyState& state, std::uint64_t now_ms);

// The hook's step for a modifier key: its flag in `live_modifiers` follows the event
// (a release clears it even while the other key of the pair is held).
void track_live_modifier(HotkeyState& state, std::uint32_t code, bool down, bool up);

// Whether a down of `code` would match a binding that needs modifiers, so that the
// tracked modifiers are worth checking against the input system first.
bool needs_modifier_check(HotkeyState& state, std::uint32_t code, bool down, std::uint64_t now_ms);

// Keeps only the tracked modifiers the input system also holds: a release the hook
// missed cannot leave a modifier down.
void confirm_live_modifiers(HotkeyState& state, ModifierFlags held);

// Capture mode: tracks modifiers and sends Capture for Escape and named keys going
// down. Normal mode: an edge-triggered down of each matching binding (ask, stop,
// cycle, in this order) sends its event; an up ends a held binding. True when the
// event concerns a binding (capture mode: always), i.e. when it is withheld from
// our own windows.
// `by_state`: modifiers the keyboard state has in effect besides the tracked keys.
bool match_hotkey_event(HotkeyState& state, std::uint32_t code, bool down, bool up, std::uint64_t now_ms,
                        ModifierFlags by_state = {});

// Whether a down of `code` is the key of a binding with modifiers (outside capture mode).
bool binding_needs_modifiers(HotkeyState& state, std::uint32_t code, bool down, std::uint64_t now_ms);

// The whole step of the hook thread for one event: live modifiers, the check against
// the input system when a binding with modifiers is about to match, the modifiers of the
// keyboard state for a binding's key, then the match.
void handle_input_event(HotkeyState& state, platform::input::InputHook& hook, const platform::input::InputEvent& event,
                        std::uint64_t now_ms);

// A press (`active`) or release of the desktop's global shortcut `id` ("ask", "stop",
// "cycle"): as the binding's key going down or up. Nothing in capture mode.
void handle_shortcut(HotkeyState& state, std::string_view id, bool active, std::uint64_t now_ms);

// Whether a key event in one of our windows (with the modifiers of that event) is kept
// from the page: in capture mode every key; otherwise a down that matches a binding
// (auto-repeats too) and the up of a key whose down was withheld.
bool withhold_in_our_window(HotkeyState& state, std::uint32_t code, bool down, bool up, ModifierFlags modifiers,
                            std::uint64_t now_ms);

// Clears the capture modifiers and the held flags; capture mode on until now + 30 s,
// or off.
void set_hotkey_capturing(HotkeyState& state, bool capturing, std::uint64_t now_ms);

// Replaces the three combinations at once, then clears the held flags.
void replace_combos(HotkeyState& state, ParsedCombo ask, ParsedCombo stop, ParsedCombo cycle);

bool ask_held(HotkeyState& state);
void clear_ask_held(HotkeyState& state);

}  // namespace kavo::hotkeys
