// An engine that loads and transcribes on the test's terms: it records what it was given
// and answers the results the test set; each transcription may move a FakeClock on.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "features/speech_models/speech_models.hpp"
#include "platform/fake/fake_clock.hpp"

namespace kavo::test {

// Carries only the id, which is enough to fill a slot without a model file.
struct FakeModel final : speech_models::LoadedModel {
  explicit FakeModel(speech_models::WhisperModelId id) : id(id) {}
  speech_models::WhisperModelId id;
};

// One mutex guards the recordings and the settings, because commands call the engine from their
// tasks while the test reads or changes it. Settings stay in force until they are replaced; they
// are not used up by a call.
class FakeSpeechEngine final : public speech_models::LocalSpeechEngine {
public:
  struct Load {
    std::filesystem::path path;
    speech_models::WhisperModelId model;
  };
  struct Transcription {
    std::vector<float> samples;
    std::optional<std::string> language;
  };

  speech_models::ModelLoad load_model_file(const std::filesystem::path& path,
                                           speech_models::WhisperModelId model) override {
    std::lock_guard lock(mutex_);
    // Recorded before the failures below, so a load that throws or is refused still counts. The
    // exception wins over a set error.
    loads_.push_back({path, model});
    if (throw_on_load_) throw std::runtime_error("engine crashed");
    if (load_error_) return std::unexpected(*load_error_);
    return std::make_shared<FakeModel>(model);
  }

  std::expected<speech_models::TranscriptionResult, speech_models::WhisperError> transcribe_samples(
      speech_models::LoadedModel&, std::span<const float> samples,
      const std::optional<std::string>& language) override {
    std::lock_guard lock(mutex_);
    // Copies the samples, because a span does not own them and the caller's buffer may be gone
    // when the test looks.
    transcriptions_.push_back({{samples.begin(), samples.end()}, language});
    // Time passes before the outcome is chosen, so failures take as long as successes. Without a
    // clock nothing moves.
    if (clock_) clock_->set(clock_->unix_ms() + step_ms_);
    // A set error comes first, then the callback, and the fixed result is used only when neither
    // is set.
    if (transcribe_error_) return std::unexpected(*transcribe_error_);
    if (respond_) return respond_(samples, language);
    return result_;
  }

  // An empty optional makes loads succeed again.
  void fail_loads(std::optional<speech_models::WhisperError> error) {
    std::lock_guard lock(mutex_);
    load_error_ = std::move(error);
  }
  void throw_on_load() {
    std::lock_guard lock(mutex_);
    throw_on_load_ = true;
  }
  void fail_transcriptions(std::optional<speech_models::WhisperError> error) {
    std::lock_guard lock(mutex_);
    transcribe_error_ = std::move(error);
  }
  void answer(speech_models::TranscriptionResult result) {
    std::lock_guard lock(mutex_);
    result_ = std::move(result);
  }
  // Answers each transcription with `respond` instead (called under the engine's lock).
  using Respond =
      std::function<speech_models::TranscriptionResult(std::span<const float>, const std::optional<std::string>&)>;
  // The callback must not call this engine's own methods: the mutex is already held and is not
  // recursive, so that would deadlock.
  void answer_with(Respond respond) {
    std::lock_guard lock(mutex_);
    respond_ = std::move(respond);
  }
  // Each transcription moves `clock` on by `ms`.
  void take_time(platform::fake::FakeClock* clock, std::uint64_t ms) {
    std::lock_guard lock(mutex_);
    // The clock is not owned and has to outlive the transcriptions that move it.
    clock_ = clock;
    step_ms_ = ms;
  }

  // Returns a copy, so the test can go through it while other loads are still being recorded.
  std::vector<Load> loads() const {
    std::lock_guard lock(mutex_);
    return loads_;
  }
  std::vector<Transcription> transcriptions() const {
    std::lock_guard lock(mutex_);
    return transcriptions_;
  }

private:
  mutable std::mutex mutex_;
  std::vector<Load> loads_;
  std::vector<Transcription> transcriptions_;
  std::optional<speech_models::WhisperError> load_error_;
  std::optional<speech_models::WhisperError> transcribe_error_;
  bool throw_on_load_ = false;
  Respond respond_;
  // The answer when a test sets none.
  speech_models::TranscriptionResult result_{"hello there", 2, "en", 0.25f, 7};
  platform::fake::FakeClock* clock_ = nullptr;
  std::uint64_t step_ms_ = 0;
};

}  // namespace kavo::test
