// The local speech model slot (managed state, argument keys `state` and `whisperState`):
// one asynchronous lock over `loaded` and `model`, and the engine that fills the slot.
// Nothing empties it; in this build it stays empty.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>

#include "features/speech_models/local_speech_engine.hpp"
#include "runtime/async_mutex.hpp"

namespace kavo::speech_models {

struct WhisperState {
  explicit WhisperState(std::shared_ptr<LocalSpeechEngine> engine = disabled_speech_engine())
      : engine(std::move(engine)) {}

  runtime::AsyncMutex lock;
  bool loaded = false;                 // under `lock`; true exactly when `model` is set
  std::shared_ptr<LoadedModel> model;  // under `lock`
  const std::shared_ptr<LocalSpeechEngine> engine;

  // Puts a loaded model into the slot; the caller holds `lock`.
  void fill(std::shared_ptr<LoadedModel> loaded_model) {
    model = std::move(loaded_model);
    loaded = model != nullptr;
  }
};

// The text of a partial pass, on a blocking thread: none when the lock is held
// elsewhere, no model is loaded or the engine fails.
std::optional<std::string> transcribe_partial(WhisperState& whisper, std::span<const float> samples,
                                              const std::optional<std::string>& language);

}  // namespace kavo::speech_models
