// An input hook driven by the test: events are delivered on the calling thread, the
// modifier answer and the hardware key table are set by the test.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/input/input_hook.hpp"

namespace kavo::platform::fake {

using input::HookInstall;
using input::InputEvent;
using input::InputHandler;
using input::ModifierFlags;

class FakeInputHook final : public input::InputHook {
public:
  std::expected<HookInstall, std::string> start(InputHandler handler) override;
  std::optional<ModifierFlags> pressed_modifiers() override;
  std::optional<ModifierFlags> state_modifiers() override;
  std::optional<std::uint32_t> code_for_hardware_key(std::uint32_t keycode) const override;
  std::optional<std::uint32_t> code_for_button(std::uint32_t button) const override;
  void grab_exclusively(bool on, std::chrono::milliseconds longest) override;

  // Test controls (thread-safe).
  void fail_start(std::string error);            // the next start answers this
  void set_install(HookInstall install);         // what a successful start answers
  void set_pressed_modifiers(std::optional<ModifierFlags> flags);  // nullopt (default): cannot tell
  void set_state_modifiers(std::optional<ModifierFlags> flags);  // nullopt (default): not told
  void set_hardware_key(std::uint32_t keycode, std::uint32_t code);
  // Runs the handler with the event on this thread; false when the hook is not started.
  bool send(InputEvent event);
  bool press(std::uint32_t code) { return send({code, true, false}); }
  bool release(std::uint32_t code) { return send({code, false, true}); }
  int starts() const;
  int modifier_queries() const;
  // The last grab asked for: its limit while on, nullopt while off.
  std::optional<std::chrono::milliseconds> grab() const;

private:
  mutable std::mutex mutex_;
  InputHandler handler_;
  std::optional<std::string> start_error_;
  HookInstall install_{true};
  std::optional<ModifierFlags> pressed_;
  std::optional<ModifierFlags> state_;
  std::map<std::uint32_t, std::uint32_t> hardware_;
  int starts_ = 0;
  int modifier_queries_ = 0;
  std::optional<std::chrono::milliseconds> grab_;
};

}  // namespace kavo::platform::fake
