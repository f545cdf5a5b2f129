/*
 * Recognises whatever the live buffer holds in one pass, without the pre-roll snapshot. The
 * partial loop is stopped first, then the buffer is emptied under its lock, so a call that fails
 * later has still used up the audio. The model is loaded on demand, and the samples are normalised
 * before the engine sees them. Failures come back as error texts, some of them also announced by
 * an event.
 */
#include "features/voice_pipeline/local_only_transcription.hpp"

#include <utility>
#include <vector>

#include "features/settings/settings.hpp"
#include "util/json.hpp"

namespace kavo::voice_pipeline {

namespace {

using platform::shell::CommandResult;
using speech_models::OnDemandLoad;
using util::Json;

void emit_backend_error(platform::shell::App& app, std::string_view code, std::string_view message) {
  Json payload = Json::object();
  payload["code"] = code;
  payload["message"] = message;
  (void)app.emit("kavo://backend-error", payload);
}

}  // namespace

runtime::Task<CommandResult> transcribe_local_only(platform::shell::App& app, std::shared_ptr<PipelineState> pipeline,
                                                   std::shared_ptr<speech_models::WhisperState> whisper,
                                                   std::shared_ptr<PartialTranscriptState> partial,
                                                   std::optional<std::string> language,
                                                   const platform::sysinfo::SystemInfo* system) {
  co_await stop_partial_transcript_loop(std::move(partial));
  std::vector<float> samples;
  {
    auto guard = co_await pipeline->live_buffer->lock.lock();
    samples = std::exchange(pipeline->live_buffer->samples, {});
  }
  // Fewer than 1600 samples is under 100 ms; an empty buffer ends here too, before any settings
  // are read or a model is loaded.
  if (samples.size() < kLeastLocalOnlySamples) {
    emit_backend_error(app, "no_local_audio_captured",
                       "No audio captured from selected input. Verify mic and Audio Diagnostics.");
    co_return std::unexpected(std::string("no_local_audio_captured"));
  }
  const auto data_dir = app.app_data_dir();
  // The last argument tells whether there is enough audio to detect a language: 32000 samples
  // pass, 31999 do not.
  const auto resolved =
      resolve_language(language, settings::load_stt_config(data_dir).language, samples.size() >= kLeastDetectSamples);

  // Held until the coroutine ends, so the model found or loaded here is still the one in use when
  // the engine runs.
  auto guard = co_await whisper->lock.lock();
  if (!whisper->loaded) {
    auto blocking = pipeline->blocking;
    auto load = co_await speech_models::load_configured_model(*whisper, data_dir, system, std::move(blocking));
    switch (load.outcome) {
      case OnDemandLoad::Outcome::Loaded:
        break;
      // A missing file is announced by an event as well as the error; the two failures below
      // answer with the error text and its detail alone.
      case OnDemandLoad::Outcome::FileMissing:
        emit_backend_error(app, "local_stt_model_not_loaded",
                           "Whisper model file missing. Open warmup screen to download.");
        co_return std::unexpected(std::string("local_stt_model_not_loaded"));
      case OnDemandLoad::Outcome::JoinFailed:
      case OnDemandLoad::Outcome::LoadFailed:
        co_return std::unexpected("local_stt_model_not_loaded: " + load.detail);
    }
  }

  // The engine gets the normalised samples; the event reports the peak before scaling and the gain
  // applied.
  auto normalized = speech_models::normalize_peak(samples);
  (void)app.emit("kavo://local-stt-normalize", normalize_payload(normalized.input_peak, normalized.gain));
  auto result = whisper->engine->transcribe_samples(*whisper->model, normalized.samples, resolved);
  if (!result) co_return std::unexpected(speech_models::whisper_error_text(result.error()));
  co_return speech_models::transcription_result_json(*result);
}

}  // namespace kavo::voice_pipeline
