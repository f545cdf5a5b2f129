#include "features/hotkeys/hotkeys.hpp"

#include <array>

#include "util/diag.hpp"

namespace kavo::hotkeys {

namespace {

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

// Whether the hook runs.
bool start_hook(platform::input::InputHook* hook, const std::shared_ptr<HotkeyState>& state,
                const util::Clock& clock) {
  std::expected<platform::input::HookInstall, std::string> installed =
      std::unexpected(std::string("no input hook"));
  if (hook) {
    installed = hook->start([hook, state, &clock](const platform::input::InputEvent& event) {
      handle_input_event(*state, *hook, event, monotonic_ms(clock));
    });
  }
  if (!installed) {
    util::diag("[hotkey] input hook: " + installed.error());
    util::diag("[hotkey] LL keyboard hook install FAILED");
    return false;
  }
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
    if (!code) return is_capturing(*state, now);
    const ModifierFlags held{e.modifiers.ctrl, e.modifiers.alt, e.modifiers.shift, e.modifiers.super};
    return withhold_in_our_window(*state, *code, e.pressed, !e.pressed, held, now);
  };
}

std::shared_ptr<HotkeyState> idle_state() {
  auto combos = parse_all(HotkeyBindings{});
  auto& [ask, stop, cycle] = *combos;  // the defaults always parse
  return std::make_shared<HotkeyState>(HotkeyChannel::unbounded(runtime::Executor{}), std::move(ask), std::move(stop),
                                       std::move(cycle));
}

}  // namespace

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
    if (!handlers->handlers.try_emplace(bindings.ask_combo, send_ask).second)
      return std::unexpected(HotkeyError{HotkeyError::Kind::AlreadyRegistered, bindings.ask_combo});
  }

  auto& [ask, stop, cycle] = *combos;
  auto state = std::make_shared<HotkeyState>(events, std::move(ask), std::move(stop), std::move(cycle));
  auto started = std::make_shared<HotkeyRuntime>(bindings, state, *deps.clock);
  started->hook = deps.hook;
  if (start_hook(deps.hook.get(), state, *deps.clock))
    app.set_key_filter(our_windows_filter(deps.hook, state, *deps.clock));
  started->bridge = runtime::spawn(deps.executor, run_hotkey_bridge(app, events, state, deps.timings, *deps.clock));
  return started;
}

std::expected<void, HotkeyError> apply_hotkey_bindings(HotkeyRuntime& runtime, const HotkeyBindings& bindings) {
  auto combos = parse_all(bindings);
  if (!combos) return std::unexpected(std::move(combos.error()));
  auto& [ask, stop, cycle] = *combos;
  replace_combos(runtime.state(), std::move(ask), std::move(stop), std::move(cycle));
  runtime.set_bindings(bindings);
  return {};
}

void set_hotkey_capturing(HotkeyRuntime& runtime, bool capturing) {
  set_hotkey_capturing(runtime.state(), capturing, monotonic_ms(runtime.clock()));
  // Whatever window is in front: the keys and buttons reach the hook alone.
  if (runtime.hook) runtime.hook->grab_exclusively(capturing, std::chrono::milliseconds(kCaptureWindowMs));
}

void end_capture_of_gone_page(HotkeyRuntime& runtime) {
  if (!is_capturing(runtime.state(), monotonic_ms(runtime.clock()))) return;
  util::diag("[hotkey] capture ended: the page that asked for it is gone");
  set_hotkey_capturing(runtime, false);
}

}  // namespace kavo::hotkeys
