// The settings screen's microphone test: start opens a device with a capture strategy,
// announces it in kavo://audio-meta and runs a pump that turns chunks into
// kavo://audio-level (33 ms apart at most often) and kavo://audio-stats (once a second);
// stop ends the capture and lets the pump drain.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "features/audio/capture_strategies.hpp"
#include "features/audio/dsp.hpp"
#include "platform/audio/audio_host.hpp"
#include "platform/shell/command_call.hpp"
#include "platform/shell/shell.hpp"
#include "runtime/async_mutex.hpp"
#include "runtime/runtime.hpp"
#include "runtime/spawn.hpp"
#include "util/clock.hpp"
#include "util/json.hpp"
#include "features/audio/level_payload.hpp"

namespace kavo::audio {

using SteadyTime = std::chrono::steady_clock::time_point;

inline constexpr std::chrono::milliseconds kLevelInterval{33};
inline constexpr std::chrono::milliseconds kStatsInterval{1000};
inline constexpr std::chrono::milliseconds kPumpWait{200};

// Managed state of the test. Locks are taken task before stream, by start and by stop.
struct MicTestState {
  MicTestState(std::shared_ptr<platform::audio::AudioHost> host, runtime::Executor blocking,
               const util::Clock& clock = util::system_clock())
      : host(std::move(host)), blocking(std::move(blocking)), clock(clock) {}

  const std::shared_ptr<platform::audio::AudioHost> host;  // nullptr: no sound server at all
  const runtime::Executor blocking;                        // devices open here (inline when empty)
  const util::Clock& clock;

  runtime::AsyncMutex task_lock;
  std::optional<runtime::JoinHandle<void>> task;  // the pump; a test runs while it is set
  runtime::AsyncMutex stream_lock;
  std::unique_ptr<platform::audio::InputStream> stream;
};

// null, "test already running", or "audio error: {display}" (also kavo://audio-error).
runtime::Task<platform::shell::CommandResult> start_local_mic_test(platform::shell::App& app,
                                                                   std::shared_ptr<MicTestState> state,
                                                                   std::optional<std::string> device_id,
                                                                   std::optional<std::string> strategy);
// null; waits at most 200 ms for the pump.
runtime::Task<platform::shell::CommandResult> stop_local_mic_test(platform::shell::App& app,
                                                                  std::shared_ptr<MicTestState> state);

// Payloads, keys in byte order; floats widened, non-finite ones null.
util::Json audio_meta_payload(const TestCaptureStream& stream);
util::Json audio_stats_payload(const TestCaptureCounters& counters, std::uint64_t last_chunk_bytes);

// The pump's decisions for one chunk at `now`: which events it sends.
class MicTestPump {
public:
  explicit MicTestPump(SteadyTime start) : last_level_(start), last_stats_(start) {}
  struct Events {
    std::optional<util::Json> level;
    std::optional<util::Json> stats;
  };
  Events on_chunk(const Pcm16Chunk& chunk, SteadyTime now, const TestCaptureCounters& counters);

private:
  SteadyTime last_level_;
  SteadyTime last_stats_;
  std::uint64_t last_chunk_bytes_ = 0;
};

// Until the channel is closed and drained.
runtime::Task<void> run_mic_test_pump(platform::shell::App& app, ChunkChannel receiver,
                                      std::shared_ptr<TestCaptureCounters> counters, const util::Clock& clock);

}  // namespace kavo::audio
