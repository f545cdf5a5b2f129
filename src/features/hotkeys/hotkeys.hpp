// The push-to-talk hotkeys: their start, the managed state the commands use, and the
// rebinding. The hook thread matches keys (hotkey_matcher), the bridge task turns
// matches into events (hotkey_bridge).
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "features/hotkeys/combo_parser.hpp"
#include "features/hotkeys/hotkey_bindings.hpp"
#include "features/hotkeys/hotkey_bridge.hpp"
#include "features/hotkeys/hotkey_matcher.hpp"
#include "platform/input/global_shortcuts.hpp"
#include "platform/input/input_hook.hpp"
#include "platform/shell/shell.hpp"
#include "runtime/runtime.hpp"
#include "runtime/spawn.hpp"
#include "util/clock.hpp"
#include "util/json.hpp"

namespace kavo::hotkeys {

// Handlers by combination text. The start registers one under the ask text; nothing
// calls it.
struct HotkeyHandlerMap {
  std::mutex mutex;
  std::unordered_map<std::string, std::function<void()>> handlers;
};

// How far the hotkeys reach, for the pages.
struct HotkeyReach {
  bool hook = false;              // the input hook runs: keys while an X11 window is in front
  bool no_display = false;        // it has no X display to listen to
  std::string hook_error;         // why it does not run
  bool wayland_session = false;   // native Wayland windows keep their keys from the hook
  bool global_shortcuts = false;  // the desktop watches the bindings in any window
  bool operator==(const HotkeyReach&) const = default;
};

// {working, reason: null | "no_display" | "hook_failed", detail, wayland_session,
// global_shortcuts, x11_windows_only}.
util::Json to_json(const HotkeyReach& reach);

// Managed state under the key `runtime`: the texts last applied and the matcher's state.
class HotkeyRuntime {
public:
  HotkeyRuntime(HotkeyBindings bindings, std::shared_ptr<HotkeyState> state, const util::Clock& clock)
      : state_(std::move(state)), clock_(clock), bindings_(std::move(bindings)) {}
  // The default bindings over a state that no hook or bridge uses.
  HotkeyRuntime();

  HotkeyBindings bindings() const {
    std::lock_guard lock(mutex_);
    return bindings_;
  }
  void set_bindings(HotkeyBindings bindings) {
    std::lock_guard lock(mutex_);
    bindings_ = std::move(bindings);
  }
  HotkeyReach reach() const {
    std::lock_guard lock(mutex_);
    return reach_;
  }
  void set_reach(HotkeyReach reach) {
    std::lock_guard lock(mutex_);
    reach_ = std::move(reach);
  }
  // Whether `shortcuts` differ from those last bound with the desktop, which then become them.
  bool rebind_needed(const std::vector<platform::input::GlobalShortcut>& shortcuts) {
    std::lock_guard lock(mutex_);
    if (bound_ == shortcuts) return false;
    bound_ = shortcuts;
    return true;
  }
  HotkeyState& state() const { return *state_; }
  const util::Clock& clock() const { return clock_; }

  // The bridge task (tests end it; the program never does) and the hook it listens to.
  runtime::JoinHandle<void> bridge;
  std::shared_ptr<platform::input::InputHook> hook;
  std::shared_ptr<platform::input::GlobalShortcuts> shortcuts;  // null: none

private:
  const std::shared_ptr<HotkeyState> state_;
  const util::Clock& clock_;
  mutable std::mutex mutex_;
  HotkeyBindings bindings_;
  HotkeyReach reach_;
  std::optional<std::vector<platform::input::GlobalShortcut>> bound_;
};

struct HotkeyDeps {
  runtime::Executor executor;                        // the bridge task runs here
  std::shared_ptr<platform::input::InputHook> hook;  // started here; null: no hook
  // Started here too, for the windows the hook does not hear; null: none.
  std::shared_ptr<platform::input::GlobalShortcuts> shortcuts;
  bool wayland_session = false;
  const util::Clock* clock = &util::system_clock();
  BridgeTimings timings;
  HeldCallback on_held;  // the bridge's press begins and ends; empty: none
};

// Parses the three texts (the first failure is the answer and nothing starts),
// registers the ask handler in `handlers` (AlreadyRegistered when its text is there),
// starts the hook, sets the key filter of our windows (keys of a binding and, in capture
// mode, every key are withheld from the pages) and spawns the bridge. A hook that cannot
// start is logged ("[hotkey] LL keyboard hook install FAILED") and the runtime still
// answers: the commands work, no key is seen and none is withheld. The global shortcuts
// get the three bindings ("ask", "stop", "cycle"); their presses count as the keys'. The
// reach changes when the desktop has answered: kavo://hotkey-status {reach} to every window.
std::expected<std::shared_ptr<HotkeyRuntime>, HotkeyError> start_hotkey_bridge(
    platform::shell::App& app, const std::shared_ptr<HotkeyHandlerMap>& handlers, const HotkeyBindings& bindings,
    const HotkeyDeps& deps);

// All or nothing: parses ask, stop, cycle (the first failure is the answer and nothing
// changes), then makes them the active combinations, clears the held flags and stores
// the texts; the global shortcuts are bound again when they differ.
std::expected<void, HotkeyError> apply_hotkey_bindings(HotkeyRuntime& runtime, const HotkeyBindings& bindings);

// Capture mode on for 30 s from now, or off; see set_hotkey_capturing(HotkeyState&, ...).
// The hook grabs every key and the middle/extra buttons for as long, so no other program
// gets them.
void set_hotkey_capturing(HotkeyRuntime& runtime, bool capturing);

// The global shortcuts for `bindings`: ids "ask", "stop", "cycle".
std::vector<platform::input::GlobalShortcut> global_shortcuts_for(const HotkeyBindings& bindings);

// The page that asked for capture mode is gone (its web process ended, or it reloaded):
// capture mode ends now and the grab goes with it. Nothing happens outside capture mode.
void end_capture_of_gone_page(HotkeyRuntime& runtime);

}  // namespace kavo::hotkeys
