// The pump of one turn: for each microphone chunk a level event (at most every 33 ms)
// and the statistics (every 1000 ms), then the chunk goes to the backend as a type-1
// frame (cloud) or into the live buffer as floats (local). Ends when the chunk channel
// is closed and drained, or when a send finds the outbound channel closed.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "features/audio/audio.hpp"
#include "features/settings/settings.hpp"
#include "features/voice_pipeline/pipeline_state.hpp"
#include "features/ws_client/ws_client.hpp"
#include "platform/shell/shell.hpp"
#include "util/clock.hpp"
#include "util/json.hpp"

namespace kavo::voice_pipeline {

inline constexpr std::chrono::milliseconds kPumpLevelInterval{33};
inline constexpr std::chrono::milliseconds kPumpStatsInterval{1000};

// 00 00 00 01 followed by the chunk's bytes.
std::vector<std::uint8_t> audio_frame(std::span<const std::uint8_t> chunk);
// Each whole little-endian 16-bit pair as s / 32768; a trailing odd byte is ignored.
void append_pcm16_as_f32(std::span<const std::uint8_t> chunk, std::vector<float>& out);

// The pump's event decisions for one chunk at `now`.
class PumpClock {
public:
  explicit PumpClock(std::chrono::steady_clock::time_point start) : last_level_(start), last_stats_(start) {}
  bool level_due(std::chrono::steady_clock::time_point now);
  bool stats_due(std::chrono::steady_clock::time_point now);

private:
  std::chrono::steady_clock::time_point last_level_;
  std::chrono::steady_clock::time_point last_stats_;
};

util::Json pipeline_stats_payload(std::uint64_t chunk_count, std::uint64_t nonzero_chunk_count,
                                  std::uint64_t buf_samples);

struct PumpInput {
  audio::ChunkChannel chunks;
  std::shared_ptr<LiveBuffer> live_buffer;
  audio::Counter chunk_count;
  audio::Counter nonzero_chunk_count;
  std::optional<ws_client::WsClient> client;  // cloud mode only
  settings::SttMode mode = settings::SttMode::Cloud;
  std::function<void()> on_stream_end;  // the chunk channel closed (the stream was stopped or ended)
  // Cloud mode: the turn's audio, bound to the client's session at the start. Once that
  // session has ended the rest of the turn's chunks are dropped and the turn is lost.
  std::shared_ptr<ws_client::WsTurnAudio> turn;
};

runtime::Task<void> run_pipeline_pump(platform::shell::App& app, PumpInput input,
                                      const util::Clock& clock = util::system_clock());

// The end of a cloud turn's capture, after the stop's wait for the pump: a pump still
// running is stalled on the outbound channel, so it is ended here and its audio counts as
// lost; nothing of the turn is queued after this returns. `chunks_dropped`: the microphone
// dropped chunks the pump could not take. The client learns whether the turn's commit must
// be refused.
runtime::Task<void> end_cloud_turn(runtime::JoinHandle<void>* pump, ws_client::WsTurnAudio& turn, bool chunks_dropped);

}  // namespace kavo::voice_pipeline
