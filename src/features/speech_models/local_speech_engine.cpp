/*
 * Supplies the engine that refuses every request, and the helper that moves a model load off the
 * calling task. Engine errors travel in the inner ModelLoad, so the outer error is left to the
 * runtime.
 */
#include "features/speech_models/local_speech_engine.hpp"

#include <utility>

#include "runtime/spawn.hpp"

namespace kavo::speech_models {

namespace {

class DisabledSpeechEngine final : public LocalSpeechEngine {
public:
  ModelLoad load_model_file(const std::filesystem::path&, WhisperModelId) override {
    return std::unexpected(WhisperError::feature_disabled());
  }
  std::expected<TranscriptionResult, WhisperError> transcribe_samples(LoadedModel&, std::span<const float>,
                                                                      const std::optional<std::string>&) override {
    return std::unexpected(WhisperError::feature_disabled());
  }
};

}  // namespace

std::shared_ptr<LocalSpeechEngine> disabled_speech_engine() { return std::make_shared<DisabledSpeechEngine>(); }

runtime::Task<std::expected<ModelLoad, std::string>> load_model_on(runtime::Executor blocking,
                                                                   std::shared_ptr<LocalSpeechEngine> engine,
                                                                   std::filesystem::path path, WhisperModelId model) {
  // With no executor the load runs right here and holds up the calling thread until it ends.
  if (!blocking) co_return engine->load_model_file(path, model);
  // The job owns its engine reference and path, so both live as long as the job does, wherever it
  // runs.
  auto job = [engine = std::move(engine), path = std::move(path), model] {
    return engine->load_model_file(path, model);
  };
  co_return co_await runtime::run_blocking(std::move(blocking), std::move(job));
}

}  // namespace kavo::speech_models
