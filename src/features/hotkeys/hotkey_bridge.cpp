#include "features/hotkeys/hotkey_bridge.hpp"

#include <boost/asio/this_coro.hpp>
#include <optional>
#include <string>
#include <utility>

#include "runtime/interval.hpp"
#include "util/diag.hpp"
#include "util/json.hpp"

namespace kavo::hotkeys {

namespace {

using util::Json;
using Clock = std::chrono::steady_clock;

Json with_ts(const char* key, std::string value, std::uint64_t ts) {
  Json out = Json::object();
  out[key] = std::move(value);
  out["ts"] = ts;
  return out;
}

// The press in progress and how it ends.
class Presses {
public:
  Presses(platform::shell::App& app, HotkeyState& state, const util::Clock& clock, HeldCallback on_held)
      : app_(app), state_(state), clock_(clock), on_held_(std::move(on_held)) {}

  bool active() const { return active_.has_value(); }

  // Names and logs a new press.
  void begin() {
    std::string id = "press-" + std::to_string(counter_++);
    util::diag("[hotkey] keydown press_id=" + id);
    active_ = std::move(id);
    started_ = clock_.monotonic();
  }

  // The pages hear of the press first: the held callback may wait on a lock.
  void emit_pressed() {
    if (!active_) return;
    (void)app_.emit("kavo://hotkey-pressed", with_ts("press_id", *active_, clock_.unix_ms()));
    if (on_held_) on_held_(true);
  }

  // One tick while a press is in progress.
  void check(std::chrono::milliseconds watchdog) {
    if (!ask_held(state_)) {
      end(false);
    } else if (started_ && clock_.monotonic() - *started_ >= watchdog) {
      end(true);
    }
  }

  void emit_ts(const char* event) {
    Json payload = Json::object();
    payload["ts"] = clock_.unix_ms();
    (void)app_.emit(event, payload);
  }

private:
  void end(bool watchdog) {
    if (!active_) return;
    std::string id = std::move(*active_);
    active_.reset();
    started_.reset();
    util::diag(watchdog ? "[hotkey] watchdog force-release press_id=" + id + " (missed keyup)"
                        : "[hotkey] keyup press_id=" + id);
    (void)app_.emit("kavo://hotkey-released", with_ts("press_id", std::move(id), clock_.unix_ms()));
    if (on_held_) on_held_(false);
    // Only the watchdog clears the flag: after a key-up it is already false, and a new
    // down may have set it again since the tick read it.
    if (watchdog) clear_ask_held(state_);
  }

  platform::shell::App& app_;
  HotkeyState& state_;
  const util::Clock& clock_;
  const HeldCallback on_held_;
  std::uint64_t counter_ = 0;
  std::optional<std::string> active_;
  std::optional<Clock::time_point> started_;
};

}  // namespace

runtime::Task<void> run_hotkey_bridge(platform::shell::App& app, HotkeyChannel events,
                                      std::shared_ptr<HotkeyState> state, BridgeTimings timings,
                                      const util::Clock& clock, HeldCallback on_held) {
  const auto executor = co_await boost::asio::this_coro::executor;
  Presses presses(app, *state, clock, std::move(on_held));
  std::optional<runtime::Interval> tick;  // runs only while a press is in progress

  const auto handle = [&](HotkeyEvent message) -> bool {  // true: a press began
    switch (message.kind) {
      case HotkeyEvent::Kind::AskDown:
        if (presses.active()) return false;
        presses.begin();
        return true;
      case HotkeyEvent::Kind::Stop:
        presses.emit_ts("kavo://hotkey-stop");
        break;
      case HotkeyEvent::Kind::Cycle:
        presses.emit_ts("kavo://hotkey-cycle");
        break;
      case HotkeyEvent::Kind::Capture: {
        Json payload = Json::object();
        payload["combo"] = std::move(message.combo);
        (void)app.emit("kavo://hotkey-capture", payload);
        break;
      }
    }
    return false;
  };

  // A press that begins gets a fresh schedule: its first tick is at once (taken here),
  // so the first check comes one period after the press.
  const auto start_press = [&] {
    tick.emplace(executor, timings.tick);
    return tick->tick();
  };

  for (;;) {
    if (!presses.active()) {
      auto message = co_await events.receive();
      if (!message) co_return;
      if (handle(std::move(*message))) {
        co_await start_press();
        presses.emit_pressed();
      }
      continue;
    }
    // During a press the tick paces the loop: its check comes first, then whatever the
    // hook sent since the last tick (so a message waits at most one tick).
    co_await tick->tick();
    presses.check(timings.watchdog);
    if (!presses.active()) tick.reset();
    while (auto message = events.try_receive()) {
      if (handle(std::move(*message))) {
        co_await start_press();
        presses.emit_pressed();
      }
    }
    if (!presses.active() || !events.is_closed()) continue;
    co_return;  // closed and drained
  }
}

}  // namespace kavo::hotkeys
