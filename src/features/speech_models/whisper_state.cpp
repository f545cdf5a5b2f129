/*
 * Runs a partial transcription on the shared model slot and gives up at once when the slot is
 * busy.
 */
#include "features/speech_models/whisper_state.hpp"

namespace kavo::speech_models {

std::optional<std::string> transcribe_partial(WhisperState& whisper, std::span<const float> samples,
                                              const std::optional<std::string>& language) {
  // The guard lives until the return, so `loaded` and `model` cannot change while the engine
  // works.
  auto guard = whisper.lock.try_lock();
  if (!guard || !whisper.loaded) return std::nullopt;
  auto result = whisper.engine->transcribe_samples(*whisper.model, samples, language);
  if (!result) return std::nullopt;
  return std::move(result->text);
}

}  // namespace kavo::speech_models
