// The bridge task: turns the hook's HotkeyEvents into events for the pages, names each
// push-to-talk press ("press-0", "press-1", ...) and finds its end by polling the ask
// flag, with a watchdog for a release that never came.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "features/hotkeys/hotkey_matcher.hpp"
#include "platform/shell/shell.hpp"
#include "runtime/runtime.hpp"
#include "util/clock.hpp"

namespace kavo::hotkeys {

struct BridgeTimings {
  std::chrono::milliseconds tick{30};          // how often a press checks the ask flag
  std::chrono::milliseconds watchdog{30000};   // a press is ended after this long
};

// Runs until `events` is closed and drained. While a press is in progress the tick paces
// it: each tick checks the press first, then handles what the hook sent since (so a
// message waits at most one tick then). Emits to every window:
// kavo://hotkey-pressed {press_id, ts}, kavo://hotkey-released {press_id, ts},
// kavo://hotkey-stop {ts}, kavo://hotkey-cycle {ts}, kavo://hotkey-capture {combo};
// `ts` is the clock's Unix time in ms, the watchdog counts on its monotonic time.
// `on_held` (when set) hears each press begin (true) and end (false), each right after its
// event went out.
using HeldCallback = std::function<void(bool held)>;
runtime::Task<void> run_hotkey_bridge(platform::shell::App& app, HotkeyChannel events,
                                      std::shared_ptr<HotkeyState> state, BridgeTimings timings,
                                      const util::Clock& clock, HeldCallback on_held = {});

}  // namespace kavo::hotkeys
