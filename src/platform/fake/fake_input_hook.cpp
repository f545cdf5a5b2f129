#include "platform/fake/fake_input_hook.hpp"

#include <utility>

namespace kavo::platform::fake {

std::expected<HookInstall, std::string> FakeInputHook::start(InputHandler handler) {
  std::lock_guard lock(mutex_);
  ++starts_;
  if (start_error_) return std::unexpected(*std::exchange(start_error_, std::nullopt));
  if (handler_) return std::unexpected(std::string("input hook already started"));
  handler_ = std::move(handler);
  return install_;
}

std::optional<ModifierFlags> FakeInputHook::pressed_modifiers() {
  std::lock_guard lock(mutex_);
  ++modifier_queries_;
  return pressed_;
}

std::optional<ModifierFlags> FakeInputHook::state_modifiers() {
  std::lock_guard lock(mutex_);
  return state_;
}

void FakeInputHook::set_state_modifiers(std::optional<ModifierFlags> flags) {
  std::lock_guard lock(mutex_);
  state_ = flags;
}

// As the X11 hook: middle, back and forward.
std::optional<std::uint32_t> FakeInputHook::code_for_button(std::uint32_t button) const {
  switch (button) {
    case 2: return 4;
    case 8: return 5;
    case 9: return 6;
    default: return std::nullopt;
  }
}

std::optional<std::uint32_t> FakeInputHook::code_for_hardware_key(std::uint32_t keycode) const {
  std::lock_guard lock(mutex_);
  auto it = hardware_.find(keycode);
  if (it == hardware_.end()) return std::nullopt;
  return it->second;
}

void FakeInputHook::grab_exclusively(bool on, std::chrono::milliseconds longest) {
  std::lock_guard lock(mutex_);
  grab_ = on ? std::optional(longest) : std::nullopt;
}

std::optional<std::chrono::milliseconds> FakeInputHook::grab() const {
  std::lock_guard lock(mutex_);
  return grab_;
}

void FakeInputHook::fail_start(std::string error) {
  std::lock_guard lock(mutex_);
  start_error_ = std::move(error);
}

void FakeInputHook::set_install(HookInstall install) {
  std::lock_guard lock(mutex_);
  install_ = install;
}

void FakeInputHook::set_pressed_modifiers(std::optional<ModifierFlags> flags) {
  std::lock_guard lock(mutex_);
  pressed_ = flags;
}

void FakeInputHook::set_hardware_key(std::uint32_t keycode, std::uint32_t code) {
  std::lock_guard lock(mutex_);
  hardware_[keycode] = code;
}

bool FakeInputHook::send(InputEvent event) {
  InputHandler handler;
  {
    std::lock_guard lock(mutex_);
    handler = handler_;
  }
  if (!handler) return false;
  handler(event);  // unlocked: the handler asks pressed_modifiers()
  return true;
}

int FakeInputHook::starts() const {
  std::lock_guard lock(mutex_);
  return starts_;
}

int FakeInputHook::modifier_queries() const {
  std::lock_guard lock(mutex_);
  return modifier_queries_;
}

}  // namespace kavo::platform::fake
