/*
 * Opens and closes the live capture of a push-to-talk turn. start_mic checks for a running pump,
 * connects in cloud mode, sends the audio from before the press, gets a stream (from the press's
 * tap or from the device) and hands it all to a spawned pump. stop_mic undoes this in an order
 * that also works against a start still under way. The two meet through PipelineState:
 * `stop_requests` tells a start that it was overtaken, `starts_in_flight` tells a stop that there
 * is one to overtake, and `pipeline_task_lock` guards the pump's handle.
 */
#include "features/voice_pipeline/turn.hpp"

#include <boost/asio/this_coro.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "features/settings/settings.hpp"
#include "features/voice_pipeline/pipeline_pump.hpp"
#include "util/diag.hpp"
#include "util/json.hpp"

namespace kavo::voice_pipeline {

namespace {

using platform::shell::CommandResult;
using util::Json;

void emit_code(platform::shell::App& app, std::string_view event, std::string code, std::string message) {
  Json payload = Json::object();
  payload["code"] = std::move(code);
  payload["message"] = std::move(message);
  (void)app.emit(event, payload);
}

// Little-endian 16-bit samples of pre-roll floats (s / 32768 undone).
std::vector<std::uint8_t> pcm16_bytes(std::span<const float> samples) {
  std::vector<std::uint8_t> out;
  out.reserve(samples.size() * 2);
  for (float x : samples) {
    // Full scale is not symmetric in 16 bits: 1.0 scales to 32768 and is clamped to 32767, while
    // -1.0 fits as -32768. 0.5 becomes 16384, sent as the bytes 0x00, 0x40.
    const auto v = static_cast<std::int16_t>(std::clamp<long>(std::lround(static_cast<double>(x) * 32768.0), -32768, 32767));
    out.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) & 0xff));
    out.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8));
  }
  return out;
}

// The press's tap, when it is one a turn may still take.
std::shared_ptr<audio::PressTap> fresh_tap(const audio::PreRollHandle& ring) {
  auto tap = ring->tap.load();
  if (!tap) return nullptr;
  // A tap that ended or outlived kTapFreshness is also released here, so it does not stay on the
  // ring after being refused.
  if (tap->ended() || std::chrono::steady_clock::now() - tap->press() > kTapFreshness) {
    audio::release_tap(ring, tap);
    return nullptr;
  }
  return tap;
}

// The audio before the press, once the forwarder has cut it (nullopt after `timeout`).
runtime::Task<std::optional<std::vector<float>>> wait_for_cut(audio::PreRollHandle ring,
                                                             std::shared_ptr<audio::PressTap> tap,
                                                             std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // The wait is prepared before the cut is looked for, so that a cut made between the look and
    // the wait still wakes it.
    auto wait = ring->cut_made.prepare();
    // Looked at before `ended()`: a cut that was made is used even if the tap has ended since.
    if (auto cut = tap->cut()) co_return cut;
    // The cast truncates, so 5.7 ms left reads as 5. The millisecond added to the wait below
    // carries it past the deadline instead of waking just short of it.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (tap->ended() || left <= std::chrono::milliseconds(0)) co_return std::nullopt;
    (void)co_await wait.wait_for(left + std::chrono::milliseconds(1));
  }
}

// Counts a start from its first step to its answer, for a stop that meets it.
struct InFlight {
  std::atomic<int>& count;
  explicit InFlight(std::atomic<int>& c) : count(c) { count.fetch_add(1); }
  ~InFlight() { count.fetch_sub(1); }
};

}  // namespace

runtime::Task<CommandResult> start_mic(platform::shell::App& app, std::shared_ptr<PipelineState> state,
                                       std::shared_ptr<speech_models::WhisperState> whisper,
                                       std::shared_ptr<PartialTranscriptState> partial,
                                       std::optional<std::string> device_id) {
  // Read before the first suspension, so no later stop is missed. It is a count and not a flag, so
  // nothing needs resetting: a start that read 3 gives up once it sees 4, and the next start takes
  // 4 as its own base.
  const std::uint64_t stops_at_start = state->stop_requests.load();
  InFlight in_flight(state->starts_in_flight);
  auto stopped_meanwhile = [&] { return state->stop_requests.load() != stops_at_start; };
  settings::SttMode mode;
  {
    // Held until the pump is spawned. A second start waits here and then finds `pipeline_task`
    // set, and a stop waits for the handle it has to join.
    auto task_guard = co_await state->pipeline_task_lock.lock();
    if (state->pipeline_task) co_return std::unexpected(PipelineError{PipelineError::AlreadyRunning{}}.display());
    mode = settings::load_stt_config(app.app_data_dir()).mode;

    std::optional<ws_client::WsClient> client;
    if (mode == settings::SttMode::Cloud) {
      auto connected = co_await ws_ensure_connected(state);
      if (!connected) {
        const auto text = PipelineError{PipelineError::WsConnect{connected.error().text()}}.display();
        emit_code(app, "kavo://backend-error", "ws_connect_failed", text);
        co_return std::unexpected(text);
      }
      client = std::move(*connected);
    }
    if (stopped_meanwhile()) co_return Json(nullptr);  // the turn ended before its microphone opened

    // Cloud: the audio from just before the press goes out first, before the device is
    // even looked up; the live capture then goes on from the very next buffer of the
    // pre-roll stream when it is the same device.
    auto tap = fresh_tap(state->pre_roll_ring);
    // Local mode does not send the audio before the press, so the tap is given back and the device
    // is opened as usual.
    if (tap && mode != settings::SttMode::Cloud) {
      audio::release_tap(state->pre_roll_ring, tap);
      tap.reset();
    }
    if (tap && client) {
      // On a timeout nothing is sent ahead, but the tap is kept and the live capture may still
      // continue from it.
      if (auto cut = co_await wait_for_cut(state->pre_roll_ring, tap, kCutWait)) {
        // Frames of 160 samples with a shorter last one: 400 samples go out as 160, 160 and 80. A
        // failed send ends this loop only, not the start.
        for (std::size_t at = 0; at < cut->size(); at += kPreRollFrameSamples) {
          const auto n = std::min(kPreRollFrameSamples, cut->size() - at);
          const auto bytes = pcm16_bytes(std::span<const float>(*cut).subspan(at, n));
          ws_client::WsOutbound frame{ws_client::WsOutbound::Binary{audio_frame(bytes)}};
          if (!co_await client->send(std::move(frame))) break;
        }
      }
    }

    const std::string selected = device_id.value_or("__default__");
    auto provider = state->provider();
    std::optional<std::expected<audio::OpenedStream, audio::AudioDeviceError>> rode;
    if (tap) {
      auto device = state->host ? provider.resolve_device(selected) : nullptr;
      const auto& source = tap->source();
      // An empty key identifies nothing, so it is ruled out first; two devices without keys would
      // otherwise compare as the same one.
      if (device && !device->key().empty() && device->key() == source->key) {
        if (auto opened = tap->take_opened(); opened && !tap->ended()) {
          opened->stream = audio::tap_stream(state->pre_roll_ring, tap);
          rode = provider.adopt_stream(std::move(*opened));
        }
      }
      // Nothing was adopted (another device, or the tap had ended), so the tap goes back before
      // the device is opened in the usual way.
      if (!rode) audio::release_tap(state->pre_roll_ring, tap);
    }
    // `rode` being set is what counts, even if it holds an error from adopt_stream: that error is
    // answered below, without trying to open the device.
    auto opened = rode ? std::move(*rode)
                 : state->host
                     ? provider.start_capture(selected, audio::CaptureFormat{16000, 1, 16})
                     : std::unexpected(audio::AudioDeviceError::of(audio::AudioDeviceError::Kind::NoInputDevice));
    if (!opened) {
      const auto cls = audio::classify_capture_error(opened.error());
      emit_code(app, "kavo://audio-error", cls.code, cls.message);
      co_return std::unexpected(PipelineError{opened.error()}.display());
    }
    // A stop that came during the opening may have found no stream to stop and left it to this
    // start. Without this check the microphone would stay open after the turn's end. A stop that
    // comes later finds the stream, then waits at `pipeline_task_lock` until the pump exists.
    if (stopped_meanwhile()) {
      (void)provider.stop_stream();
      co_return Json(nullptr);
    }

    Json meta = Json::object();
    meta["channels"] = 1;
    meta["resolved_input"] = opened->device_name.empty() ? std::string("Unknown") : opened->device_name;
    meta["sample_rate"] = 16000;
    meta["selected_input"] = selected;
    (void)app.emit("kavo://pipeline-meta", meta);

    if (mode == settings::SttMode::Local) {
      auto buffer_guard = co_await state->live_buffer->lock.lock();
      // Emptied before the pump starts, so the last turn's samples do not run into this one.
      state->live_buffer->samples.clear();
    }
    // Made while `client` still holds its value, as it is moved into the pump's input below. The
    // pump and stop_mic share this one object.
    if (client) state->cloud_turn = std::make_shared<ws_client::WsTurnAudio>(client->sessions);
    // A stream that ends without a stop lost its device: the turn is told.
    auto on_end = [&app, state, stops_at_start, ended = opened->ended] {
      // A changed count means a stop was asked for, so the end of the stream is expected and not
      // reported.
      if (state->stop_requests.load() != stops_at_start) return;
      const auto error = audio::AudioDeviceError::backend(ended->reason().value_or(kStreamEndedText));
      const auto cls = audio::classify_capture_error(error);
      emit_code(app, "kavo://audio-error", cls.code, cls.message);
    };
    PumpInput input{std::move(opened->chunks), state->live_buffer, std::move(opened->chunk_count),
                    std::move(opened->nonzero_chunk_count), std::move(client), mode, std::move(on_end),
                    state->cloud_turn};
    const auto executor = co_await boost::asio::this_coro::executor;
    auto pump = run_pipeline_pump(app, std::move(input));
    state->pipeline_task = runtime::spawn(executor, std::move(pump));
  }

  const auto again = settings::load_stt_config(app.app_data_dir());
  if (again.mode == settings::SttMode::Local) {
    std::optional<std::string> language = settings::load_stt_config(app.app_data_dir()).language;
    // For the loop "auto" means detection at any length; the minimum duration of the final
    // recognition is not applied here.
    if (language == "auto") language.reset();
    // The previous loop is stopped before `partial->loop` is overwritten.
    co_await stop_partial_transcript_loop(partial);
    const auto executor = co_await boost::asio::this_coro::executor;
    auto loop = spawn_partial_transcript_loop(executor, state, whisper, std::move(language));
    auto guard = co_await partial->lock.lock();
    partial->loop = std::move(loop);
  }
  co_return Json(nullptr);
}

runtime::Task<CommandResult> stop_mic(platform::shell::App&, std::shared_ptr<PipelineState> state,
                                      std::shared_ptr<PartialTranscriptState> partial) {
  // Comes before anything that suspends or stops: a waiting start must see it, and the pump's end
  // callback must already take the stream's end as intended.
  state->stop_requests.fetch_add(1);
  co_await stop_partial_transcript_loop(partial);
  // Done without `pipeline_task_lock`, which a start may be holding while it connects; the lock is
  // taken only once a stream was really stopped.
  auto stopped = state->provider().stop_stream();
  audio::release_tap(state->pre_roll_ring, state->pre_roll_ring->tap.load());  // a press's tap no start took
  if (!stopped) {
    // A start still waiting for its connection or device sees this stop and gives up.
    if (state->starts_in_flight.load() > 0) co_return Json(nullptr);
    co_return std::unexpected(PipelineError{stopped.error()}.display());
  }
  auto task_guard = co_await state->pipeline_task_lock.lock();
  // Taken out before the wait, so the state no longer names this pump even if it outlasts
  // kPumpStopWait. The local handle stays valid for end_cloud_turn.
  auto handle = std::exchange(state->pipeline_task, std::nullopt);
  if (handle) (void)co_await handle->join_with_timeout(kPumpStopWait);
  if (auto turn = std::exchange(state->cloud_turn, nullptr))
    co_await end_cloud_turn(handle ? &*handle : nullptr, *turn, state->mic_capture.dropped_chunks->load() > 0);
  co_return Json(nullptr);
}

runtime::Task<void> stop_capture_of_gone_page(platform::shell::App& app, std::shared_ptr<PipelineState> state,
                                              std::shared_ptr<PartialTranscriptState> partial) {
  bool capturing = false;
  {
    // The mutex covers just this look and is released before the coroutine can suspend.
    std::lock_guard lock(state->mic_capture.active_stream->mutex);
    capturing = state->mic_capture.active_stream->stream != nullptr;
  }
  // A start in flight counts as capturing although its stream is not open yet: stop_mic then makes
  // it give up. With neither, only a leftover tap needs releasing.
  if (!capturing && state->starts_in_flight.load() == 0) {
    audio::release_tap(state->pre_roll_ring, state->pre_roll_ring->tap.load());
    co_return;
  }
  util::diag("[voice] the page that started the capture went away: stopping it");
  (void)co_await stop_mic(app, std::move(state), std::move(partial));
}

}  // namespace kavo::voice_pipeline
