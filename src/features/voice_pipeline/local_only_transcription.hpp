// Dictation without a voice turn: the live samples captured since the microphone started,
// taken out of the buffer and recognised on this machine (no trim, no diagnostics).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "features/speech_models/speech_models.hpp"
#include "features/voice_pipeline/partial_transcripts.hpp"
#include "features/voice_pipeline/pipeline_state.hpp"
#include "features/voice_pipeline/recognition_stage.hpp"
#include "platform/shell/command_call.hpp"

namespace kavo::voice_pipeline {

inline constexpr std::size_t kLeastLocalOnlySamples = 1600;
inline constexpr std::size_t kLeastDetectSamples = 32'000;  // 2000 ms

// Stops the partial transcripts, empties the live buffer, then: "no_local_audio_captured"
// under 1600 samples; "local_stt_model_not_loaded" without a model file (both with a
// kavo://backend-error); "local_stt_model_not_loaded: {}" when the load fails; else the
// samples normalised (kavo://local-stt-normalize) and recognised.
runtime::Task<platform::shell::CommandResult> transcribe_local_only(
    platform::shell::App& app, std::shared_ptr<PipelineState> pipeline,
    std::shared_ptr<speech_models::WhisperState> whisper, std::shared_ptr<PartialTranscriptState> partial,
    std::optional<std::string> language, const platform::sysinfo::SystemInfo* system);

}  // namespace kavo::voice_pipeline
