// The result of transcribing one utterance, and its JSON form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "util/json_fwd.hpp"

namespace kavo::speech_models {

struct TranscriptionResult {
  std::string text;
  std::uint32_t segment_count = 0;
  std::string language_detected;
  std::optional<float> no_speech_prob;
  std::uint64_t latency_ms = 0;
  bool operator==(const TranscriptionResult&) const = default;
};

// {"text", "segment_count", "language_detected", "no_speech_prob", "latency_ms"} in this
// order; `no_speech_prob` is null when absent or not finite.
util::Json transcription_result_json(const TranscriptionResult& result);

// A single as the shortest decimal that reads back as the same single (0.92f is 0.92,
// not 0.9200000166893005); null when it is not finite.
util::Json shortest_f32_json(float value);

}  // namespace kavo::speech_models
