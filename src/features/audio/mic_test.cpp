#include "features/audio/mic_test.hpp"

#include "features/audio/level_payload.hpp"

#include <boost/asio/this_coro.hpp>

#include <cmath>
#include <utility>

namespace kavo::audio {

namespace {

using platform::shell::CommandResult;
using util::Json;

std::chrono::milliseconds whole_ms(SteadyTime from, SteadyTime to) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(to - from);
}

}  // namespace

Json audio_meta_payload(const TestCaptureStream& s) {
  Json out = Json::object();
  out["channels"] = 1;
  out["config_actual"] = s.config_actual;
  out["config_attempted"] = s.config_attempted;
  out["input_device_name"] = s.resolved_device_name;
  out["native_channels"] = s.native_channels;
  out["native_sample_format"] = s.native_sample_format;
  out["native_sample_rate"] = s.native_sample_rate;
  out["resolved_device_name"] = s.resolved_device_name;
  out["sample_rate"] = kTargetSampleRate;
  out["strategy_used"] = s.strategy_used;
  return out;
}

Json audio_stats_payload(const TestCaptureCounters& counters, std::uint64_t last_chunk_bytes) {
  const auto levels = unpack_channel_levels(counters.channel_levels.load());
  Json out = Json::object();
  out["ch0_rms"] = level_json(round4(levels.ch0));
  out["ch1_rms"] = level_json(round4(levels.ch1));
  out["chunk_count"] = counters.chunk_count.load();
  out["dropped_chunk_count"] = counters.dropped_chunk_count.load();
  out["last_chunk_bytes"] = last_chunk_bytes;
  out["nonzero_chunk_count"] = counters.nonzero_chunk_count.load();
  return out;
}

MicTestPump::Events MicTestPump::on_chunk(const Pcm16Chunk& chunk, SteadyTime now,
                                          const TestCaptureCounters& counters) {
  Events events;
  last_chunk_bytes_ = chunk.size();
  if (whole_ms(last_level_, now) >= kLevelInterval) {
    events.level = audio_level_payload(chunk_level(chunk));
    last_level_ = now;
  }
  if (whole_ms(last_stats_, now) >= kStatsInterval) {
    events.stats = audio_stats_payload(counters, last_chunk_bytes_);
    last_stats_ = now;
  }
  return events;
}

runtime::Task<void> run_mic_test_pump(platform::shell::App& app, ChunkChannel receiver,
                                      std::shared_ptr<TestCaptureCounters> counters, const util::Clock& clock) {
  MicTestPump pump(clock.monotonic());
  for (;;) {
    auto chunk = co_await receiver.receive();
    if (!chunk) co_return;
    auto events = pump.on_chunk(*chunk, clock.monotonic(), *counters);
    if (events.level) (void)app.emit("kavo://audio-level", *events.level);
    if (events.stats) (void)app.emit("kavo://audio-stats", *events.stats);
  }
}

runtime::Task<CommandResult> start_local_mic_test(platform::shell::App& app, std::shared_ptr<MicTestState> state,
                                                  std::optional<std::string> device_id,
                                                  std::optional<std::string> strategy) {
  auto task_guard = co_await state->task_lock.lock();
  if (state->task) co_return std::unexpected(std::string("test already running"));

  const CaptureStrategy chosen = parse_capture_strategy(strategy);
  auto open = [host = state->host, device_id = std::move(device_id),
               chosen]() -> std::expected<TestCaptureStream, AudioDeviceError> {
    if (!host) return std::unexpected(AudioDeviceError::of(AudioDeviceError::Kind::NoInputDevice));
    std::optional<std::string_view> id;
    if (device_id) id = *device_id;
    return open_test_capture_stream(*host, id, CaptureFormat{kTargetSampleRate, 1, 16}, chosen);
  };
  std::expected<TestCaptureStream, AudioDeviceError> opened =
      std::unexpected(AudioDeviceError::of(AudioDeviceError::Kind::NoInputDevice));
  if (state->blocking) {
    auto done = co_await runtime::run_blocking(state->blocking, std::move(open));
    if (done)
      opened = std::move(*done);
    else
      opened = std::unexpected(AudioDeviceError::backend(std::move(done.error())));
  } else {
    opened = open();
  }

  if (!opened) {
    const auto cls = classify_capture_error(opened.error());
    Json payload = Json::object();
    payload["code"] = cls.code;
    payload["message"] = cls.message;
    (void)app.emit("kavo://audio-error", payload);
    co_return std::unexpected("audio error: " + opened.error().display());
  }

  (void)app.emit("kavo://audio-meta", audio_meta_payload(*opened));
  {
    auto stream_guard = co_await state->stream_lock.lock();
    state->stream = std::move(opened->stream);
  }
  auto executor = co_await boost::asio::this_coro::executor;
  state->task = runtime::spawn(executor, run_mic_test_pump(app, std::move(opened->receiver),
                                                           std::move(opened->counters), state->clock));
  co_return Json(nullptr);
}

runtime::Task<CommandResult> stop_local_mic_test(platform::shell::App&, std::shared_ptr<MicTestState> state) {
  // Task before stream, as the start takes them: a stop that meets a start still opening
  // its device waits for it, and then stops what it started.
  auto task_guard = co_await state->task_lock.lock();
  std::unique_ptr<platform::audio::InputStream> stream;
  {
    auto stream_guard = co_await state->stream_lock.lock();
    stream = std::move(state->stream);
  }
  stream.reset();  // the channel closes after what is queued
  auto handle = std::exchange(state->task, std::nullopt);
  if (handle) (void)co_await handle->join_with_timeout(kPumpWait);
  co_return Json(nullptr);
}

}  // namespace kavo::audio
