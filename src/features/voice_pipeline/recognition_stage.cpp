/*
 * Takes a local commit's samples through to recognised text. run_recognition_stage settles the
 * language first, then takes the WhisperState lock and keeps it until it answers, so the model it
 * checks or loads is the one it transcribes with. On the way it emits statistics of the raw
 * samples and writes two debug WAVs; a failed WAV or event does not end the stage, while a model
 * that cannot be loaded does. The engine hears the peak-normalised samples, not the raw ones.
 */
#include "features/voice_pipeline/recognition_stage.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "features/settings/settings.hpp"
#include "util/diag.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace kavo::voice_pipeline {

namespace {

using platform::shell::CommandResult;
using speech_models::OnDemandLoad;
using util::Json;

// With "auto", a commit of 1999 ms gets kDefaultLanguage and one of 2000 ms gets detection.
constexpr std::uint64_t kLeastDetectMs = 2000;
constexpr float kZeroSample = 0.00001f;

// JSON has no NaN or infinity, so those become null here; widening to double keeps a finite value
// exact.
Json f32(float v) { return std::isfinite(v) ? Json(static_cast<double>(v)) : Json(nullptr); }

void emit_backend_error(platform::shell::App& app, std::string message) {
  Json payload = Json::object();
  payload["code"] = "local_stt_model_not_loaded";
  payload["message"] = std::move(message);
  (void)app.emit("kavo://backend-error", payload);
}

// Ten buckets of width 0.2 over -1 to 1: -1 goes to 0, 0 to 5, and 0.5 to 7 (1.5 * 5 = 7.5, cut
// down). The 9.999 cap keeps 1.0, which scales to 10, and anything louder inside the ten-slot
// histogram.
std::size_t bucket_of(float s) {
  // NaN would pass through max and min unchanged, and converting it to an integer is undefined.
  if (std::isnan(s)) return 0;
  const float scaled = std::min(std::max((s + 1.0f) * 5.0f, 0.0f), 9.999f);
  return static_cast<std::size_t>(scaled);
}

}  // namespace

std::optional<std::string> resolve_language(const std::optional<std::string>& argument,
                                            const std::optional<std::string>& stored, bool long_enough_to_detect) {
  std::string language = argument && !argument->empty() ? *argument : stored ? *stored : std::string(kDefaultLanguage);
  if (language != "auto") return language;
  if (long_enough_to_detect) return std::nullopt;
  return std::string(kDefaultLanguage);
}

// For an empty span `rms` and `zero_ratio` are 0 / 0, hence NaN, which input_stats_payload sends
// as null.
InputStats input_stats(std::span<const float> samples) {
  InputStats out;
  out.samples_len = samples.size();
  const auto n = static_cast<float>(samples.size());
  float sum_squares = 0;
  float low = std::numeric_limits<float>::infinity();
  float high = -std::numeric_limits<float>::infinity();
  std::size_t zeros = 0;
  for (const float s : samples) {
    sum_squares += s * s;
    ++out.histogram[bucket_of(s)];
    if (std::isnan(s)) continue;
    out.peak = std::max(out.peak, std::fabs(s));
    low = std::min(low, s);
    high = std::max(high, s);
    if (std::fabs(s) < kZeroSample) ++zeros;
  }
  out.duration_sec = n / 16000.0f;
  out.rms = std::sqrt(sum_squares / n);
  // `low` and `high` start at opposite infinities, so a span that is empty or all NaN leaves them
  // there and reports 0.
  out.min_sample = std::isfinite(low) ? low : 0.0f;
  out.max_sample = std::isfinite(high) ? high : 0.0f;
  out.zero_ratio = static_cast<float>(zeros) / n;
  return out;
}

Json input_stats_payload(const InputStats& s) {
  Json out = Json::object();
  out["duration_sec"] = f32(s.duration_sec);
  out["histogram"] = Json::array();
  for (const auto count : s.histogram) out["histogram"].push_back(count);
  out["max_sample"] = f32(s.max_sample);
  out["min_sample"] = f32(s.min_sample);
  out["peak"] = f32(s.peak);
  out["rms"] = f32(s.rms);
  out["samples_len"] = s.samples_len;
  out["zero_ratio"] = f32(s.zero_ratio);
  return out;
}

Json normalize_payload(float input_peak, float gain) {
  Json out = Json::object();
  out["gain_applied"] = f32(gain);
  out["input_peak"] = f32(input_peak);
  return out;
}

runtime::Task<CommandResult> run_recognition_stage(platform::shell::App& app,
                                                   std::shared_ptr<speech_models::WhisperState> whisper,
                                                   RecognitionDeps deps, std::optional<std::string> language,
                                                   std::vector<float> samples, std::uint64_t total_duration_ms) {
  const auto data_dir = app.app_data_dir();
  const auto stored = settings::load_stt_config(data_dir).language;
  // The length that decides on detection is the caller's `total_duration_ms`, not one worked out
  // from `samples`.
  const auto resolved = resolve_language(language, stored, total_duration_ms >= kLeastDetectMs);

  auto guard = co_await whisper->lock.lock();
  if (!whisper->loaded) {
    auto blocking = deps.blocking;
    auto load = co_await speech_models::load_configured_model(*whisper, data_dir, deps.system, std::move(blocking));
    // Only Loaded goes on. The other outcomes answer with the same code and differ in the event's
    // message; each co_return also gives up the lock.
    switch (load.outcome) {
      case OnDemandLoad::Outcome::Loaded:
        break;
      case OnDemandLoad::Outcome::FileMissing:
        emit_backend_error(app, "Whisper model file missing. Open warmup screen to download.");
        co_return std::unexpected(std::string("local_stt_model_not_loaded"));
      case OnDemandLoad::Outcome::JoinFailed:
        emit_backend_error(app, "Whisper model load task panicked: " + load.detail);
        co_return std::unexpected(std::string("local_stt_model_not_loaded"));
      case OnDemandLoad::Outcome::LoadFailed:
        emit_backend_error(app, "Failed to load local whisper model: " + load.detail);
        co_return std::unexpected(std::string("local_stt_model_not_loaded"));
    }
  }

  (void)app.emit("kavo://local-stt-input-stats", input_stats_payload(input_stats(samples)));
  if (auto path = speech_models::write_debug_wav(samples, data_dir)) {
    (void)app.emit_str("kavo://local-stt-wav-saved", util::utf8_lossy(path->string()));
  } else {
    util::diag("[commit_local_stt] wav dump failed: " + path.error());
  }
  auto normalized = speech_models::normalize_peak(samples);
  (void)app.emit("kavo://local-stt-normalize", normalize_payload(normalized.input_peak, normalized.gain));
  (void)speech_models::write_wav_file(speech_models::normalized_wav_path(data_dir), normalized.samples);

  // Runs in place rather than on `deps.blocking`, so the coroutine does not suspend until the
  // engine returns.
  auto result = whisper->engine->transcribe_samples(*whisper->model, normalized.samples, resolved);
  if (!result) co_return std::unexpected(speech_models::whisper_error_text(result.error()));
  co_return speech_models::transcription_result_json(*result);
}

}  // namespace kavo::voice_pipeline
