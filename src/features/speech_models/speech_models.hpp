// Speech model catalogue, configuration, download and the local engine.
#pragma once

#include "features/speech_models/model_catalog.hpp"
#include "features/speech_models/model_config.hpp"
#include "features/speech_models/model_recommendation.hpp"
#include "features/speech_models/debug_wav.hpp"
#include "features/speech_models/local_speech_engine.hpp"
#include "features/speech_models/model_loading.hpp"
#include "features/speech_models/normalize_peak.hpp"
#include "features/speech_models/transcription_result.hpp"
#include "features/speech_models/whisper_state.hpp"

namespace kavo::speech_models {}
