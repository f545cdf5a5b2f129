// The start and the stop of a push-to-talk turn's live capture.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "features/speech_models/speech_models.hpp"
#include "features/voice_pipeline/partial_transcripts.hpp"
#include "features/voice_pipeline/pipeline_state.hpp"
#include "platform/shell/command_call.hpp"
#include "runtime/runtime.hpp"

namespace kavo::voice_pipeline {

inline constexpr std::chrono::milliseconds kPumpStopWait{200};

// Refuses while a pump runs; connects the backend in cloud mode; opens the microphone
// at 16000 Hz mono; announces kavo://pipeline-meta and starts the pump (and, in local
// mode, the partial-transcript loop). A stop_mic that comes while this still waits wins:
// what was opened is released and the answer is null.
runtime::Task<platform::shell::CommandResult> start_mic(platform::shell::App& app, std::shared_ptr<PipelineState> state,
                                                        std::shared_ptr<speech_models::WhisperState> whisper,
                                                        std::shared_ptr<PartialTranscriptState> partial,
                                                        std::optional<std::string> device_id);

// Stops the loop, then the stream, then waits at most 200 ms for the pump.
runtime::Task<platform::shell::CommandResult> stop_mic(platform::shell::App& app, std::shared_ptr<PipelineState> state,
                                                       std::shared_ptr<PartialTranscriptState> partial);

}  // namespace kavo::voice_pipeline
