// The input hook on X11: a thread with its own connection to the X server that selects
// XInput2 raw key and button events on the root window. Raw events reach every client
// that selects them, whichever window has the focus; nothing is grabbed unless asked
// (grab_exclusively), so the program in front still gets every key. Losing the server ends the program, as it does
// for every X client (Xlib's fatal error).
#pragma once

#include <memory>
#include <string>

#include "platform/input/input_hook.hpp"

namespace kavo::platform::x11 {

class X11InputHook final : public input::InputHook {
public:
  // `display`: the X display to connect to; empty: $DISPLAY.
  explicit X11InputHook(std::string display = {});
  // Ends the hook thread and closes its connection.
  ~X11InputHook() override;
  X11InputHook(const X11InputHook&) = delete;
  X11InputHook& operator=(const X11InputHook&) = delete;

  // Errors: "cannot open display {name}", "the X server has no XInput extension",
  // "XInput 2.1 or later is needed, the server has {M}.{m}", "raw key events cannot
  // be selected", "cannot make the hook's wake-up pipe: {system error}", "failed to spawn
  // thread", "input hook already started".
  std::expected<input::HookInstall, std::string> start(input::InputHandler handler) override;
  // XQueryKeymap on the hook's connection.
  std::optional<input::ModifierFlags> pressed_modifiers() override;
  // The XKB effective modifiers as the server's state notifications told them up to the
  // event being handled (Mod1 is Alt, Mod4 is Meta); nullopt without XKB.
  std::optional<input::ModifierFlags> state_modifiers() override;
  std::optional<std::uint32_t> code_for_hardware_key(std::uint32_t keycode) const override;
  std::optional<std::uint32_t> code_for_button(std::uint32_t button) const override;
  // An XI2 active grab of the master keyboard and passive grabs of buttons 2, 8 and 9 on
  // the root window (any modifiers), held by the hook thread; returns once the server holds
  // them (at most 1 s). A grab another client holds already is logged and the events then
  // still reach it.
  void grab_exclusively(bool on, std::chrono::milliseconds longest) override;

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kavo::platform::x11
