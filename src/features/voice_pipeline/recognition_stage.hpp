// The last stage of a local commit: the language, the model (loaded on demand), the
// input's statistics, the two debug WAVs, the peak normalisation, then recognition.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "features/speech_models/speech_models.hpp"
#include "platform/shell/command_call.hpp"
#include "platform/shell/shell.hpp"
#include "runtime/runtime.hpp"

namespace kavo::platform::sysinfo {
class SystemInfo;
}

namespace kavo::voice_pipeline {

inline constexpr std::string_view kDefaultLanguage = "ru";

// `argument` when present and not empty; else `stored` when set (even empty); else "ru".
// Exactly "auto" becomes none (detect) when `long_enough_to_detect`, else "ru".
std::optional<std::string> resolve_language(const std::optional<std::string>& argument,
                                            const std::optional<std::string>& stored, bool long_enough_to_detect);

// One pass over the samples, in single precision; NaN is skipped by the extremes and
// the zero count, lands in bucket 0 and makes the sum (so `rms`) NaN.
struct InputStats {
  std::size_t samples_len = 0;
  float duration_sec = 0;
  float rms = 0;
  float peak = 0;
  float min_sample = 0;  // 0 when not finite
  float max_sample = 0;  // 0 when not finite
  float zero_ratio = 0;  // share of samples under 0.00001 in magnitude
  std::array<std::uint64_t, 10> histogram{};
};
InputStats input_stats(std::span<const float> samples);
// The kavo://local-stt-input-stats payload, keys in byte order, non-finite numbers null.
util::Json input_stats_payload(const InputStats& stats);

// The kavo://local-stt-normalize payload.
util::Json normalize_payload(float input_peak, float gain);

struct RecognitionDeps {
  const platform::sysinfo::SystemInfo* system = nullptr;  // for the recommendation; nullptr: nothing known
  runtime::Executor blocking;                             // the model load (inline when empty)
};

// Holds the WhisperState lock throughout. Answers "local_stt_model_not_loaded" (with a
// kavo://backend-error) when the model is missing or does not load, else the engine's
// error text or its result.
runtime::Task<platform::shell::CommandResult> run_recognition_stage(
    platform::shell::App& app, std::shared_ptr<speech_models::WhisperState> whisper, RecognitionDeps deps,
    std::optional<std::string> language, std::vector<float> samples, std::uint64_t total_duration_ms);

}  // namespace kavo::voice_pipeline
