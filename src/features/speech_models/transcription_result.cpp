/*
 * Builds the JSON form of a transcription result, sending its one single-precision value through
 * its shortest decimal text so that no spurious digits appear.
 */
#include "features/speech_models/transcription_result.hpp"

#include <charconv>
#include <cmath>

#include "util/json.hpp"

namespace kavo::speech_models {

util::Json shortest_f32_json(float value) {
  if (!std::isfinite(value)) return util::Json(nullptr);
  // The shortest form of a single stays well below 32 characters, so to_chars cannot run out of
  // room here.
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  // The double nearest to that decimal prints back as the same shortest text.
  double widened = 0;
  std::from_chars(text, end, widened);
  return util::Json(widened);
}

util::Json transcription_result_json(const TranscriptionResult& r) {
  util::Json out = util::Json::object();
  out["text"] = r.text;
  out["segment_count"] = r.segment_count;
  out["language_detected"] = r.language_detected;
  out["no_speech_prob"] = r.no_speech_prob ? shortest_f32_json(*r.no_speech_prob) : util::Json(nullptr);
  out["latency_ms"] = r.latency_ms;
  return out;
}

}  // namespace kavo::speech_models
