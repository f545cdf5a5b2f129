/*
 * Runs the loaded model on demand and turns the outcome into command answers. Every entry point
 * takes the WhisperState lock before looking at `loaded` and keeps it through the engine call, so
 * the model can't be used by two of these commands at once. The two debug WAV runs read the file
 * named by debug_wav_path and report most problems inside their JSON, while whisper_transcribe
 * reports them as command failures.
 */
#include "features/speech_models/engine_diagnostics.hpp"

#include <sys/stat.h>

#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <utility>
#include <vector>

#include "features/speech_models/debug_wav.hpp"
#include "util/base64.hpp"
#include "util/json.hpp"

namespace kavo::speech_models {

namespace {

using platform::shell::CommandResult;
using util::Json;

// One pass over the debug WAV: the label goes into the answer, the language to the engine, where
// nullopt asks for detection.
struct Variant {
  std::string_view label;
  std::optional<std::string> language;
};

const std::array<Variant, 3>& variants() {
  static const std::array<Variant, 3> table{{{"auto", std::nullopt}, {"en", "en"}, {"ru", "ru"}}};
  return table;
}

// Follows symbolic links and says only that something exists at the path. A folder or a damaged
// file passes too, and is then reported by read_debug_wav with its own message.
bool has_metadata(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Whole milliseconds, rounded down: 1.9 ms gives 1. A clock that stands still or steps back gives
// 0 instead of wrapping to a huge unsigned value.
std::uint64_t elapsed_ms(const util::Clock& clock, std::chrono::steady_clock::time_point since) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock.monotonic() - since).count();
  return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

// The defaults describe a run without a transcript, so failing callers pass just the latency and a
// note.
Json self_test_answer(std::uint64_t latency_ms, std::string note, bool ok = false, std::uint32_t segments = 0,
                      std::string text = {}) {
  Json out = Json::object();
  out["latency_ms"] = latency_ms;
  out["note"] = std::move(note);
  out["ok"] = ok;
  out["segment_count"] = segments;
  out["text"] = std::move(text);
  return out;
}

// Carries an empty `variants` array so that callers can iterate over it without checking `ok`
// first.
Json refusal(std::string error) {
  Json out = Json::object();
  out["error"] = std::move(error);
  out["ok"] = false;
  out["variants"] = Json::array();
  return out;
}

// Both branches fill the same keys, so a failed variant has the same shape as a successful one,
// with nulls, 0 or "" in place of results.
Json variant_record(std::string_view label, const std::expected<TranscriptionResult, WhisperError>& result,
                    std::uint64_t latency_ms) {
  Json out = Json::object();
  if (result) {
    out["detected_language"] = result->language_detected;
    out["error"] = nullptr;
    out["latency_ms"] = latency_ms;
    const auto p = result->no_speech_prob;
    // JSON has no NaN or infinity, so a non-finite probability is answered as null, just like an
    // absent one.
    out["no_speech_prob"] = p && std::isfinite(*p) ? Json(static_cast<double>(*p)) : Json(nullptr);
    out["ok"] = true;
    out["segment_count"] = result->segment_count;
    out["text"] = result->text;
  } else {
    out["detected_language"] = nullptr;
    out["error"] = whisper_error_text(result.error());
    out["latency_ms"] = latency_ms;
    out["no_speech_prob"] = nullptr;
    out["ok"] = false;
    out["segment_count"] = 0;
    out["text"] = "";
  }
  out["variant"] = label;
  return out;
}

}  // namespace

runtime::Task<CommandResult> whisper_benchmark(std::shared_ptr<WhisperState> state) {
  auto guard = co_await state->lock.lock();
  // A missing model is reported ahead of the disabled engine, so the second text appears only once
  // a model is loaded.
  if (!state->loaded) co_return std::unexpected(std::string(kModelNotLoadedText));
  co_return std::unexpected(std::string(kFeatureDisabledText));
}

runtime::Task<CommandResult> whisper_transcribe(std::shared_ptr<WhisperState> state, std::string audio_b64,
                                                std::uint32_t sample_rate, std::optional<std::string> language) {
  if (sample_rate != kEngineSampleRate)
    co_return std::unexpected("whisper requires 16000 Hz input; got " + std::to_string(sample_rate));
  auto guard = co_await state->lock.lock();
  if (!state->loaded) co_return std::unexpected(std::string(kModelNotLoadedText));
  auto bytes = util::base64_decode(audio_b64);
  if (!bytes) co_return std::unexpected("base64 decode error: " + bytes.error());
  // A partial last sample is refused, not dropped: 10 bytes fail, 8 bytes give two samples. Empty
  // audio passes and reaches the engine as zero samples.
  if (bytes->size() % 4 != 0) co_return std::unexpected(std::string("audio_b64 must encode 4-byte f32 samples"));
  std::vector<float> samples(bytes->size() / 4);
  // Assembles each sample from its bytes, lowest first, so the result doesn't depend on the host's
  // byte order or on alignment. Bytes 00 00 80 3F become 0x3F800000, which is 1.0f.
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const auto* b = bytes->data() + i * 4;
    samples[i] =
        std::bit_cast<float>(static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
                             (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24));
  }
  auto result = state->engine->transcribe_samples(*state->model, samples, language);
  if (!result) co_return std::unexpected(whisper_error_text(result.error()));
  co_return transcription_result_json(*result);
}

runtime::Task<CommandResult> whisper_self_test(std::shared_ptr<WhisperState> state, std::filesystem::path data_dir,
                                               const util::Clock& clock) {
  auto guard = co_await state->lock.lock();
  if (!state->loaded) co_return std::unexpected(std::string(kModelNotLoadedText));
  const auto path = debug_wav_path(data_dir);
  if (!has_metadata(path))
    co_return self_test_answer(
        0, "No debug WAV available. Speak something first (use the push-to-talk hotkey or Start Request).");
  auto samples = read_debug_wav(path);
  if (!samples) co_return self_test_answer(0, "Failed to read debug WAV: " + samples.error());
  // The clock starts after the file has been read, so the latency covers the engine call alone;
  // the earlier exits answer 0.
  const auto start = clock.monotonic();
  auto result = state->engine->transcribe_samples(*state->model, *samples, std::nullopt);
  const auto latency = elapsed_ms(clock, start);
  if (!result) co_return self_test_answer(latency, "Transcription error: " + whisper_error_text(result.error()));
  co_return self_test_answer(latency, "Transcription succeeded.", true, result->segment_count, std::move(result->text));
}

runtime::Task<util::Json> transcribe_debug_wav(std::shared_ptr<WhisperState> state, std::filesystem::path data_dir,
                                               const util::Clock& clock) {
  const auto path = debug_wav_path(data_dir);
  if (!has_metadata(path)) co_return refusal("No debug WAV found. Speak first to record one.");
  auto samples = read_debug_wav(path);
  if (!samples) co_return refusal("Failed to read WAV: " + samples.error());
  // Taken only after the file is in memory, so a missing or unreadable WAV is answered without
  // waiting for a running transcription. The guard then spans all three passes, so they use the
  // same model.
  auto guard = co_await state->lock.lock();
  if (!state->loaded) co_return refusal("Whisper model not loaded. Call whisper_load_model first.");
  Json records = Json::array();
  for (const auto& v : variants()) {
    // Each pass is timed on its own, and a failing one is recorded without stopping the rest. The
    // outer `ok` therefore means that the passes ran, not that they succeeded.
    const auto start = clock.monotonic();
    auto result = state->engine->transcribe_samples(*state->model, *samples, v.language);
    records.push_back(variant_record(v.label, result, elapsed_ms(clock, start)));
  }
  Json out = Json::object();
  out["ok"] = true;
  out["variants"] = std::move(records);
  co_return out;
}

}  // namespace kavo::speech_models
