// The capture pipeline's shared record (managed state under the keys `state` and
// `pipeline`). Each slot has a lock of its own; the record as a whole has none.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "features/audio/audio.hpp"
#include "features/ws_client/ws_client.hpp"
#include "platform/audio/audio_host.hpp"
#include "platform/shell/shell.hpp"
#include "runtime/async_mutex.hpp"
#include "runtime/runtime.hpp"
#include "runtime/spawn.hpp"

namespace kavo::voice_pipeline {

// The live samples of a turn: mono 32-bit floats at 16000 Hz.
struct LiveBuffer {
  runtime::AsyncMutex lock;
  std::vector<float> samples;  // under `lock`
};

// What the pipeline opens its microphones with.
struct PipelineAudio {
  std::shared_ptr<platform::audio::AudioHost> host;  // nullptr: no sound server, no devices
  audio::CaptureHolder holder = audio::new_capture_holder();
  runtime::Executor blocking;  // the pre-roll opens here (inline when empty)
};

struct PipelineState {
  PipelineState(platform::shell::App& app, std::shared_ptr<ws_client::WsCredentialStore> credentials,
                ws_client::WsTimings ws_timings = {}, PipelineAudio audio = {});

  platform::shell::App& app;
  audio::CaptureHolder mic_capture;  // the live stream: start_mic fills it, stop_mic empties it
  const std::shared_ptr<platform::audio::AudioHost> host;
  const runtime::Executor blocking;
  std::shared_ptr<ws_client::WsCredentialStore> credentials;  // the managed store
  std::shared_ptr<LiveBuffer> live_buffer = std::make_shared<LiveBuffer>();
  audio::PreRollHandle pre_roll_ring = std::make_shared<audio::PreRollRing>();
  ws_client::WsConnectionSlot ws_slot;  // empty at start

  runtime::AsyncMutex pipeline_task_lock;
  std::optional<runtime::JoinHandle<void>> pipeline_task;  // the pump; running while set
  std::shared_ptr<ws_client::WsTurnAudio> cloud_turn;      // under pipeline_task_lock: the pump's turn

  runtime::AsyncMutex pre_roll_task_lock;
  std::optional<runtime::JoinHandle<void>> pre_roll_task;  // the pre-roll forwarder

  runtime::AsyncMutex pre_roll_snapshot_lock;
  std::optional<std::vector<float>> pre_roll_snapshot;  // taken at the last press

  // Bumped by every stop_mic: a start that sees it move while it waited gives up.
  std::atomic<std::uint64_t> stop_requests{0};
  std::atomic<int> starts_in_flight{0};

  audio::AudioProvider provider() const { return audio::AudioProvider(host, mic_capture); }
};

// The failures of the pipeline's commands.
struct PipelineError {
  struct AlreadyRunning {};
  struct WsConnect {
    std::string text;
  };
  std::variant<audio::AudioDeviceError, ws_client::WsClientError, AlreadyRunning, WsConnect> error;

  // "audio error: {}", "ws error: {}", "pipeline already running", "ws connect failed: {}".
  std::string display() const;
};

// The pipeline's backend client, connecting first when the slot is empty.
runtime::Task<std::expected<ws_client::WsClient, ws_client::WsClientError>> ws_ensure_connected(
    std::shared_ptr<PipelineState> state);

}  // namespace kavo::voice_pipeline
