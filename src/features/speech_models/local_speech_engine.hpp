// The boundary of the local recognition engine, and the engine of this build, which
// has none: it loads no model and transcribes nothing.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "features/speech_models/model_catalog.hpp"
#include "features/speech_models/transcription_result.hpp"
#include "runtime/runtime.hpp"

namespace kavo::speech_models {

// A model the engine has loaded; only the engine that made it looks inside.
class LoadedModel {
public:
  virtual ~LoadedModel() = default;
};

using ModelLoad = std::expected<std::shared_ptr<LoadedModel>, WhisperError>;

class LocalSpeechEngine {
public:
  virtual ~LocalSpeechEngine() = default;

  // Loads the catalogue model `model` from `path`. Blocks: runs on the blocking pool.
  virtual ModelLoad load_model_file(const std::filesystem::path& path, WhisperModelId model) = 0;

  // Mono 32-bit floats at 16000 Hz; no language: detect it. Called with the
  // WhisperState lock held, so one model never transcribes twice at once.
  virtual std::expected<TranscriptionResult, WhisperError> transcribe_samples(
      LoadedModel& model, std::span<const float> samples, const std::optional<std::string>& language) = 0;
};

// Answers FeatureDisabled to both, at once, reading no file.
std::shared_ptr<LocalSpeechEngine> disabled_speech_engine();

// load_model_file on `blocking` (inline when it is empty), waited for without blocking
// the task's thread. The outer error is the runtime's text for a job that did not end
// normally.
runtime::Task<std::expected<ModelLoad, std::string>> load_model_on(runtime::Executor blocking,
                                                                   std::shared_ptr<LocalSpeechEngine> engine,
                                                                   std::filesystem::path path, WhisperModelId model);

}  // namespace kavo::speech_models
