// The pre-roll's commands: start the background stream and its forwarder, stop it, and
// keep a copy of the ring at a push-to-talk press.
#pragma once

#include <memory>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "features/voice_pipeline/pipeline_state.hpp"
#include "platform/shell/command_call.hpp"
#include "runtime/runtime.hpp"
#include "util/clock.hpp"

namespace kavo::voice_pipeline {

// Null; a device error goes out as kavo://pre-roll-error and a later call tries again.
// A forwarder that ended by itself (its device went away) counts as not running.
runtime::Task<platform::shell::CommandResult> start_pre_roll(platform::shell::App& app,
                                                             std::shared_ptr<PipelineState> state,
                                                             std::optional<std::string> device_id);
// Null, running or not; the ring keeps its samples.
runtime::Task<platform::shell::CommandResult> stop_pre_roll(platform::shell::App& app,
                                                            std::shared_ptr<PipelineState> state);
// The longest way a press may have taken to reach the snapshot and still be reached back from.
inline constexpr std::chrono::milliseconds kLongestPressLag{700};

// Null; the ring's snapshot (empty when the running pre-roll stalled) replaces the last
// one. A running pre-roll stream is also tapped for the turn (see start_mic): the press
// is at `press_ts` (Unix ms, as the hotkey events give it; now when absent, and at
// most 700 ms back).
runtime::Task<platform::shell::CommandResult> snapshot_pre_roll_on_press(
    platform::shell::App& app, std::shared_ptr<PipelineState> state, std::optional<std::uint64_t> press_ts = std::nullopt,
    const util::Clock& clock = util::system_clock());

}  // namespace kavo::voice_pipeline
