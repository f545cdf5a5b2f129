#include "features/audio/level_payload.hpp"

#include <cmath>

namespace kavo::audio {

util::Json level_json(float x) { return std::isfinite(x) ? util::Json(static_cast<double>(x)) : util::Json(nullptr); }

util::Json audio_level_payload(const ChunkLevel& level) {
  util::Json out = util::Json::object();
  out["peak"] = level_json(level.peak);
  out["rms"] = level_json(level.rms);
  return out;
}

}  // namespace kavo::audio
