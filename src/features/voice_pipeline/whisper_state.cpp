/*
 * Runs partial passes through whatever transcriber the state holds, and answers every local commit
 * with the model-missing error, without looking at the state or the samples.
 */
#include "features/voice_pipeline/whisper_state.hpp"

#include "util/json.hpp"

namespace kavo::voice_pipeline {

std::optional<std::string> transcribe_partial(WhisperState& whisper, std::span<const float> samples,
                                              const std::optional<std::string>& language) {
  // A pass that finds the lock taken is skipped, not queued. The lock is then held through the
  // whole call, since `model` may only be used under it.
  std::unique_lock guard(whisper.lock, std::try_to_lock);
  if (!guard.owns_lock() || !whisper.model) return std::nullopt;
  return whisper.model(samples, language);
}

runtime::Task<std::string> run_recognition_stage(platform::shell::App& app, std::shared_ptr<WhisperState>,
                                                 std::optional<std::string>, std::vector<float>, std::uint64_t) {
  // No engine in this build, hence no model file to load.
  util::Json payload = util::Json::object();
  payload["code"] = "local_stt_model_not_loaded";
  payload["message"] = "Whisper model file missing. Open warmup screen to download.";
  (void)app.emit("kavo://backend-error", payload);
  co_return std::string("local_stt_model_not_loaded");
}

}  // namespace kavo::voice_pipeline
