/*
 * Builds and connects the parts of the hotkeys: it parses the binding texts, creates the channel
 * and the shared matcher state, attaches the input hook, the key filter of our windows and the
 * desktop's shortcuts to that state, and spawns the bridge that reads the channel. Later calls
 * change the bindings or capture mode through the HotkeyRuntime that the start returns. Callbacks
 * and the bridge hold the app and the clock by reference, so both must outlive them.
 */
#include "features/hotkeys/hotkeys.hpp"

#include <array>

#include "util/diag.hpp"

namespace kavo::hotkeys {

namespace {

// Parses in the order ask, stop, cycle and gives up at the first failure, so a caller gets three
// usable combinations or one error.
std::expected<std::array<ParsedCombo, 3>, HotkeyError> parse_all(const HotkeyBindings& b) {
  std::array<ParsedCombo, 3> out;
  const std::array<const std::string*, 3> texts = {&b.ask_combo, &b.stop_combo, &b.cycle_combo};
  for (std::size_t i = 0; i < texts.size(); ++i) {
    auto parsed = parse_combo(*texts[i]);
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    out[i] = std::move(*parsed);
  }
  return out;
}

// Whether the hook runs; why not in `reach`.
bool start_hook(platform::input::InputHook* hook, const std::shared_ptr<HotkeyState>& state,
                const util::Clock& clock, HotkeyReach& reach) {
  std::expected<platform::input::HookInstall, std::string> installed =
      std::unexpected(std::string("no input hook"));
  if (hook) {
    // The callback keeps the state alive through its own shared_ptr, but holds the hook as a plain
    // pointer, so that the hook does not own itself through its callback.
    installed = hook->start([hook, state, &clock](const platform::input::InputEvent& event) {
      handle_input_event(*state, *hook, event, monotonic_ms(clock));
    });
  }
  if (!installed) {
    util::diag("[hotkey] input hook: " + installed.error());
    util::diag("[hotkey] LL keyboard hook install FAILED");
    reach.hook_error = installed.error();
    // The cause is told by how the error text begins; to_json turns it into "no_display" rather
    // than "hook_failed".
    reach.no_display = installed.error().starts_with(platform::input::kNoDisplayError);
    return false;
  }
  reach.hook = true;
  util::diag("[hotkey] LL keyboard hook installed (non-consuming pass-through)");
  util::diag(installed->mouse_buttons ? "[hotkey] LL mouse hook installed (mouse-button hotkeys enabled)"
                                      : "[hotkey] LL mouse hook install FAILED (mouse-button hotkeys disabled)");
  return true;
}

// Our windows' keys and middle/extra buttons, before their pages see them: one the bindings
// use (or any in capture mode) is withheld, so the page does not also take it as typing or
// a click. Compared by the code the hook gives their hardware key or button.
platform::shell::KeyFilter our_windows_filter(std::shared_ptr<platform::input::InputHook> hook,
                                              std::shared_ptr<HotkeyState> state, const util::Clock& clock) {
  return [hook = std::move(hook), state = std::move(state), &clock](const platform::shell::KeyEvent& e) {
    const auto now = monotonic_ms(clock);
    const auto code = e.button ? hook->code_for_button(e.button) : hook->code_for_hardware_key(e.keycode);
    // A key the hook has no code for cannot be compared with a binding, so it is withheld in
    // capture mode only.
    if (!code) return is_capturing(*state, now);
    const ModifierFlags held{e.modifiers.ctrl, e.modifiers.alt, e.modifiers.shift, e.modifiers.super};
    return withhold_in_our_window(*state, *code, e.pressed, !e.pressed, held, now);
  };
}

// The desktop's global shortcuts feed the matcher as the hook does; once the desktop has
// answered, the reach says so to every window.
void start_global_shortcuts(platform::shell::App& app, const std::shared_ptr<HotkeyRuntime>& runtime,
                            const HotkeyBindings& bindings) {
  // Weak, because the runtime owns the shortcuts: a strong pointer in their callbacks could keep
  // both alive for good.
  std::weak_ptr<HotkeyRuntime> weak = runtime;
  platform::input::ShortcutEvents events;
  events.on_shortcut = [weak](const std::string& id, bool active) {
    if (auto r = weak.lock()) handle_shortcut(r->state(), id, active, monotonic_ms(r->clock()));
  };
  events.on_ready = [weak, &app](std::expected<void, std::string> ready) {
    auto r = weak.lock();
    if (!r) return;
    if (!ready) {
      util::diag("[hotkey] global shortcuts unavailable: " + ready.error());
      return;
    }
    util::diag("[hotkey] global shortcuts available through the desktop portal");
    auto reach = r->reach();
    reach.global_shortcuts = true;
    // Stored before the event goes out, so a page that asks on hearing it reads the new reach.
    r->set_reach(reach);
    (void)app.emit("kavo://hotkey-status", to_json(reach));
  };
  runtime->shortcuts->start(std::move(events));
  // A fresh runtime has nothing bound yet, so this is true the first time; it also records the
  // list, and a later apply of equal shortcuts binds nothing.
  if (runtime->rebind_needed(global_shortcuts_for(bindings)))
    runtime->shortcuts->bind(global_shortcuts_for(bindings));
}

std::shared_ptr<HotkeyState> idle_state() {
  auto combos = parse_all(HotkeyBindings{});
  auto& [ask, stop, cycle] = *combos;  // the defaults always parse
  return std::make_shared<HotkeyState>(HotkeyChannel::unbounded(runtime::Executor{}), std::move(ask), std::move(stop),
                                       std::move(cycle));
}

}  // namespace

util::Json to_json(const HotkeyReach& reach) {
  const bool working = reach.hook || reach.global_shortcuts;
  util::Json reason = nullptr;
  // Either route is enough: with the hook down and global shortcuts up, reason is null while
  // detail still carries the hook's error.
  if (!working) reason = reach.no_display ? "no_display" : "hook_failed";
  return util::Json{{"working", working},
                    {"reason", reason},
                    {"detail", reach.hook ? std::string() : reach.hook_error},
                    {"wayland_session", reach.wayland_session},
                    {"global_shortcuts", reach.global_shortcuts},
                    {"x11_windows_only", reach.hook && reach.wayland_session && !reach.global_shortcuts}};
}

// The ids must be those handle_shortcut compares with, or the presses are dropped.
std::vector<platform::input::GlobalShortcut> global_shortcuts_for(const HotkeyBindings& bindings) {
  return {{"ask", "Kavo: hold to talk", shortcut_trigger(bindings.ask_combo)},
          {"stop", "Kavo: stop the answer", shortcut_trigger(bindings.stop_combo)},
          {"cycle", "Kavo: cycle", shortcut_trigger(bindings.cycle_combo)}};
}

HotkeyRuntime::HotkeyRuntime() : HotkeyRuntime(HotkeyBindings{}, idle_state(), util::system_clock()) {}

std::expected<std::shared_ptr<HotkeyRuntime>, HotkeyError> start_hotkey_bridge(
    platform::shell::App& app, const std::shared_ptr<HotkeyHandlerMap>& handlers, const HotkeyBindings& bindings,
    const HotkeyDeps& deps) {
  auto combos = parse_all(bindings);
  if (!combos) return std::unexpected(std::move(combos.error()));

  const auto events = HotkeyChannel::unbounded(deps.executor);
  {
    std::lock_guard lock(handlers->mutex);
    const auto send_ask = [events] { (void)events.try_send({HotkeyEvent::Kind::AskDown, {}}); };
    // try_emplace leaves an existing entry alone, so a second start with the same ask text ends
    // here, before the hook is touched.
    if (!handlers->handlers.try_emplace(bindings.ask_combo, send_ask).second)
      return std::unexpected(HotkeyError{HotkeyError::Kind::AlreadyRegistered, bindings.ask_combo});
  }

  auto& [ask, stop, cycle] = *combos;
  auto state = std::make_shared<HotkeyState>(events, std::move(ask), std::move(stop), std::move(cycle));
  auto started = std::make_shared<HotkeyRuntime>(bindings, state, *deps.clock);
  started->hook = deps.hook;
  HotkeyReach reach;
  reach.wayland_session = deps.wayland_session;
  // Without a running hook no filter is set, or the pages would lose keys that no hook event acts
  // on.
  if (start_hook(deps.hook.get(), state, *deps.clock, reach))
    app.set_key_filter(our_windows_filter(deps.hook, state, *deps.clock));
  // Must come before the shortcuts start: on_ready copies the stored reach and adds its flag,
  // which a later store would overwrite.
  started->set_reach(reach);
  started->bridge =
      runtime::spawn(deps.executor, run_hotkey_bridge(app, events, state, deps.timings, *deps.clock, deps.on_held));
  started->shortcuts = deps.shortcuts;
  if (started->shortcuts) start_global_shortcuts(app, started, bindings);
  return started;
}

std::expected<void, HotkeyError> apply_hotkey_bindings(HotkeyRuntime& runtime, const HotkeyBindings& bindings) {
  auto combos = parse_all(bindings);
  if (!combos) return std::unexpected(std::move(combos.error()));
  auto& [ask, stop, cycle] = *combos;
  replace_combos(runtime.state(), std::move(ask), std::move(stop), std::move(cycle));
  runtime.set_bindings(bindings);
  if (runtime.shortcuts) {
    auto shortcuts = global_shortcuts_for(bindings);
    if (runtime.rebind_needed(shortcuts)) runtime.shortcuts->bind(std::move(shortcuts));
  }
  return {};
}

void set_hotkey_capturing(HotkeyRuntime& runtime, bool capturing) {
  // The state is switched before the grab, so keys that arrive through the grab find capture mode
  // already on. Both are given the same 30000 ms, so neither is meant to outlast the other when
  // nobody ends capture.
  set_hotkey_capturing(runtime.state(), capturing, monotonic_ms(runtime.clock()));
  // Whatever window is in front: the keys and buttons reach the hook alone.
  if (runtime.hook) runtime.hook->grab_exclusively(capturing, std::chrono::milliseconds(kCaptureWindowMs));
}

void end_capture_of_gone_page(HotkeyRuntime& runtime) {
  if (!is_capturing(runtime.state(), monotonic_ms(runtime.clock()))) return;
  util::diag("[hotkey] capture ended: the page that asked for it is gone");
  // The overload for the runtime, since the one for the state alone would leave the grab in place.
  set_hotkey_capturing(runtime, false);
}

}  // namespace kavo::hotkeys
