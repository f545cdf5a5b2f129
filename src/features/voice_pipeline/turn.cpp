#include "features/voice_pipeline/turn.hpp"

#include <boost/asio/this_coro.hpp>

#include <utility>

#include "features/settings/settings.hpp"
#include "features/voice_pipeline/pipeline_pump.hpp"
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
  const std::uint64_t stops_at_start = state->stop_requests.load();
  InFlight in_flight(state->starts_in_flight);
  auto stopped_meanwhile = [&] { return state->stop_requests.load() != stops_at_start; };
  settings::SttMode mode;
  {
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

    const std::string selected = device_id.value_or("__default__");
    auto provider = state->provider();
    auto opened = state->host ? provider.start_capture(selected, audio::CaptureFormat{16000, 1, 16})
                              : std::unexpected(audio::AudioDeviceError::of(audio::AudioDeviceError::Kind::NoInputDevice));
    if (!opened) {
      const auto cls = audio::classify_capture_error(opened.error());
      emit_code(app, "kavo://audio-error", cls.code, cls.message);
      co_return std::unexpected(PipelineError{opened.error()}.display());
    }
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
      state->live_buffer->samples.clear();
    }
    PumpInput input{std::move(opened->chunks), state->live_buffer, std::move(opened->chunk_count),
                    std::move(opened->nonzero_chunk_count), std::move(client), mode};
    const auto executor = co_await boost::asio::this_coro::executor;
    auto pump = run_pipeline_pump(app, std::move(input));
    state->pipeline_task = runtime::spawn(executor, std::move(pump));
  }

  const auto again = settings::load_stt_config(app.app_data_dir());
  if (again.mode == settings::SttMode::Local) {
    std::optional<std::string> language = settings::load_stt_config(app.app_data_dir()).language;
    if (language == "auto") language.reset();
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
  state->stop_requests.fetch_add(1);
  co_await stop_partial_transcript_loop(partial);
  auto stopped = state->provider().stop_stream();
  if (!stopped) {
    // A start still waiting for its connection or device sees this stop and gives up.
    if (state->starts_in_flight.load() > 0) co_return Json(nullptr);
    co_return std::unexpected(PipelineError{stopped.error()}.display());
  }
  auto task_guard = co_await state->pipeline_task_lock.lock();
  auto handle = std::exchange(state->pipeline_task, std::nullopt);
  if (handle) (void)co_await handle->join_with_timeout(kPumpStopWait);
  co_return Json(nullptr);
}

}  // namespace kavo::voice_pipeline
