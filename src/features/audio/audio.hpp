// What other features use of the microphones: the live capture provider and its
// holder, the pre-roll ring and its capture, the sample maths shared with the pipeline
// pump, device ids and the capture error type.
#pragma once

#include "features/audio/audio_device_error.hpp"
#include "features/audio/capture_provider.hpp"
#include "features/audio/device_id.hpp"
#include "features/audio/dsp.hpp"
#include "features/audio/level_payload.hpp"
#include "features/audio/pre_roll.hpp"
