/*
 * Moves microphone chunks to their destination one at a time, in order of arrival, with level and
 * statistics events on the side. PumpClock limits the events but never holds back a chunk. In
 * cloud mode the turn's lost flag gathers every sign of missing audio, and end_cloud_turn passes
 * it on once the pump can no longer send.
 */
#include "features/voice_pipeline/pipeline_pump.hpp"

#include <algorithm>
#include <utility>

namespace kavo::voice_pipeline {

namespace {

// Restarts the interval at `now`, so a late chunk causes no burst of overdue events. With 33 ms
// and chunks every 20 ms, events come at 40, 80 and 120 ms.
bool due(std::chrono::steady_clock::time_point& last, std::chrono::steady_clock::time_point now,
         std::chrono::milliseconds interval) {
  if (std::chrono::duration_cast<std::chrono::milliseconds>(now - last) < interval) return false;
  last = now;
  return true;
}

}  // namespace

std::vector<std::uint8_t> audio_frame(std::span<const std::uint8_t> chunk) {
  // The vector starts zeroed, so only the last of the four header bytes has to be written.
  std::vector<std::uint8_t> frame(4 + chunk.size());
  frame[3] = static_cast<std::uint8_t>(ws_client::kAudioFrameType);
  std::ranges::copy(chunk, frame.begin() + 4);
  return frame;
}

void append_pcm16_as_f32(std::span<const std::uint8_t> chunk, std::vector<float>& out) {
  const std::size_t n = chunk.size() / 2;
  out.reserve(out.size() + n);
  for (std::size_t i = 0; i < n; ++i) {
    // Joined as unsigned and then read as signed: bytes 00 80 become -32768, which gives -1.0; FF
    // 7F gives just under 1.0.
    const auto s = static_cast<std::int16_t>(static_cast<std::uint16_t>(chunk[2 * i]) |
                                             static_cast<std::uint16_t>(chunk[2 * i + 1]) << 8);
    out.push_back(static_cast<float>(s) / 32768.0f);
  }
}

bool PumpClock::level_due(std::chrono::steady_clock::time_point now) {
  return due(last_level_, now, kPumpLevelInterval);
}
bool PumpClock::stats_due(std::chrono::steady_clock::time_point now) {
  return due(last_stats_, now, kPumpStatsInterval);
}

util::Json pipeline_stats_payload(std::uint64_t chunk_count, std::uint64_t nonzero_chunk_count,
                                  std::uint64_t buf_samples) {
  util::Json out = util::Json::object();
  out["buf_samples"] = buf_samples;
  out["chunk_count"] = chunk_count;
  out["nonzero_chunk_count"] = nonzero_chunk_count;
  return out;
}

runtime::Task<void> run_pipeline_pump(platform::shell::App& app, PumpInput in, const util::Clock& clock) {
  PumpClock timer(clock.monotonic());
  for (;;) {
    auto chunk = co_await in.chunks.receive();
    if (!chunk) {
      if (in.on_stream_end) in.on_stream_end();
      co_return;
    }
    const auto now = clock.monotonic();
    if (timer.level_due(now)) (void)app.emit("kavo://audio-level", audio::audio_level_payload(audio::chunk_level(*chunk)));
    if (timer.stats_due(now)) {
      std::uint64_t buf_samples = 0;
      // Only tries the lock so that statistics never delay audio; a busy buffer is reported as 0
      // samples.
      if (auto guard = in.live_buffer->lock.try_lock()) buf_samples = in.live_buffer->samples.size();
      (void)app.emit("kavo://pipeline-stats",
                     pipeline_stats_payload(in.chunk_count->load(), in.nonzero_chunk_count->load(), buf_samples));
    }
    if (in.mode == settings::SttMode::Local) {
      auto guard = co_await in.live_buffer->lock.lock();
      append_pcm16_as_f32(*chunk, in.live_buffer->samples);
    } else if (in.client) {
      // Keeps receiving after the cut-off so that the channel still drains and on_stream_end is
      // reached.
      if (in.turn && in.turn->cut_off()) {
        in.turn->lost.store(true);
        continue;
      }
      ws_client::WsOutbound frame{ws_client::WsOutbound::Binary{audio_frame(*chunk), in.turn}};
      // A closed outbound channel ends the pump at once, without calling on_stream_end.
      if (!co_await in.client->send(std::move(frame))) co_return;
    }
  }
}

runtime::Task<void> end_cloud_turn(runtime::JoinHandle<void>* pump, ws_client::WsTurnAudio& turn, bool chunks_dropped) {
  if (pump && !pump->is_finished()) {
    // The join after the abort matters: the pump must have ended before turn_stopped is called, or
    // it could still queue a frame.
    pump->abort();
    (void)co_await pump->join();
    turn.lost.store(true);
  }
  if (chunks_dropped) turn.lost.store(true);
  // Read last, so it includes losses the pump recorded itself as well as those marked above.
  turn.sessions->turn_stopped(turn.session, turn.lost.load());
}

}  // namespace kavo::voice_pipeline
