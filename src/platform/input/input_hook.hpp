// The system-wide input hook: every key and middle/extra mouse-button event of the
// desktop, seen from a thread of its own. Keys and buttons arrive as Windows virtual-key
// codes (the program's key space). The hook observes: it withholds no event from the
// program that receives it, except while asked to grab them all for itself. Backends:
// platform/x11 (real), platform/fake (tests).
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kavo::platform::input {

// Codes of the mouse buttons the hook reports (all other buttons are not reported).
inline constexpr std::uint32_t kMiddleButton = 4;  // "Mouse3"
inline constexpr std::uint32_t kExtraButton1 = 5;  // "Mouse4"
inline constexpr std::uint32_t kExtraButton2 = 6;  // "Mouse5"

// One key or button going down or coming up (a key's auto-repeat is another down).
struct InputEvent {
  std::uint32_t code = 0;
  bool down = false;
  bool up = false;
  bool operator==(const InputEvent&) const = default;
};

// Which modifiers are held; left and right keys share a flag.
struct ModifierFlags {
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  bool meta = false;
  bool operator==(const ModifierFlags&) const = default;
};

// What start() installed besides the keys.
struct HookInstall {
  bool mouse_buttons = false;
};

using InputHandler = std::function<void(const InputEvent&)>;

// How a start error begins when there is no display to listen to.
inline constexpr std::string_view kNoDisplayError = "cannot open display";

class InputHook {
public:
  virtual ~InputHook() = default;

  // Connects to the input system and starts the hook thread, which calls `handler` for
  // every event until the hook is destroyed. Once per hook. Error: why no key can be
  // seen (no display, no XInput2, no thread); nothing runs then.
  virtual std::expected<HookInstall, std::string> start(InputHandler handler) = 0;

  // The modifiers the input system holds down right now (a round trip). Only on the
  // hook thread, from within the handler; nullopt when it cannot tell.
  virtual std::optional<ModifierFlags> pressed_modifiers() = 0;

  // The modifiers the keyboard state had in effect at the event being handled, also
  // those set without any key going down (virtual and remote keyboards send them as
  // state only). No round trip. Only on the hook thread, from within the handler;
  // nullopt when the input system does not tell.
  virtual std::optional<ModifierFlags> state_modifiers() = 0;

  // The code the hook reports for the hardware key `keycode` (an X11 keycode), so keys
  // seen elsewhere (a window's own key events) compare with the hook's. Any thread;
  // nullopt for a key the hook does not report or before start().
  virtual std::optional<std::uint32_t> code_for_hardware_key(std::uint32_t keycode) const = 0;
  // The code the hook reports for pointer button `button` (an X11 button number); nullopt
  // for a button it does not report. Any thread.
  virtual std::optional<std::uint32_t> code_for_button(std::uint32_t button) const = 0;

  // On: every key and the middle/extra buttons reach this hook alone, no other program,
  // until switched off or for at most `longest`; the hook still reports them. Off: they
  // pass on again. Any thread; a hook not started holds nothing.
  virtual void grab_exclusively(bool on, std::chrono::milliseconds longest) = 0;
};

}  // namespace kavo::platform::input
