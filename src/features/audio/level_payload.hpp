// The payload of `kavo://audio-level`, shared by the microphone test and the pipeline pump.
#pragma once

#include "features/audio/dsp.hpp"
#include "util/json.hpp"

namespace kavo::audio {

// A level as JSON: the number, or null when it is not finite.
util::Json level_json(float x);

// {"peak", "rms"} of one chunk.
util::Json audio_level_payload(const ChunkLevel& level);

}  // namespace kavo::audio
