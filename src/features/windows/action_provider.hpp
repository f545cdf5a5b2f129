// The provider of system actions: media keys through the key injector, the mute of the
// default microphone and speakers through the mixer, the overlay window `popup` through
// the shell, the profile switch as an event, and quit as the app's exit.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "features/windows/tool_action.hpp"
#include "platform/input/key_injector.hpp"
#include "platform/mixer/mixer.hpp"
#include "platform/shell/shell.hpp"
#include "runtime/runtime.hpp"

namespace kavo::windows {

inline constexpr std::string_view kProfileSwitchEvent = "kavo://profile-switch";

using ActionResult = std::expected<void, ActionError>;

// Carries out one action. Implementations are shared between threads and may be called
// concurrently.
class ActionProvider {
public:
  virtual ~ActionProvider() = default;
  virtual runtime::Task<ActionResult> execute(ToolAction action) const = 0;
};

// What the provider acts through besides the shell; a missing one fails its actions.
struct ActionDevices {
  std::shared_ptr<platform::mixer::Mixer> mixer;
  std::shared_ptr<platform::input::KeyInjector> keys;
};

// The managed provider (key `provider`). Holds no state of its own: overlay, mute and
// media state are the system's. Every failure is ExecutionFailed with the texts below.
class WindowsActionProvider final : public ActionProvider {
public:
  // `app` outlives the provider (it is the app's managed state).
  WindowsActionProvider(platform::shell::App& app, ActionDevices devices);

  // All the work happens before the first suspension; it never waits.
  runtime::Task<ActionResult> execute(ToolAction action) const override;

  // One press and release of the media key `vk`; the injector's error text.
  ActionResult press_media_key(std::uint32_t vk) const;
  // The mixer's error text.
  ActionResult set_endpoint_mute(platform::mixer::Flow flow, bool mute) const;
  // "popup window not found"; "popup show: {}", "popup focus: {}", "popup hide: {}",
  // "popup close: {}" with the shell's text. A shown overlay that cannot take the focus
  // stays shown.
  ActionResult show_popup() const;
  ActionResult hide_popup() const;
  ActionResult close_popup() const;
  // kavo://profile-switch to every window with the id as a JSON string;
  // "profile_switch emit: {}".
  ActionResult emit_profile_switch(std::string_view agent_id) const;

  // Everything `execute` does, on the calling thread.
  ActionResult run(const ToolAction& action) const;

private:
  platform::shell::App& app_;
  ActionDevices devices_;
};

}  // namespace kavo::windows
