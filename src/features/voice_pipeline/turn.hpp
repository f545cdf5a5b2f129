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
// How long a start waits for the pre-roll stream to cut the audio before its press.
inline constexpr std::chrono::milliseconds kCutWait{100};
// A press's tap older than this is not taken (its start never came).
inline constexpr std::chrono::seconds kTapFreshness{15};
inline constexpr std::size_t kPreRollFrameSamples = 160;  // the pre-roll goes out in 10 ms frames
// The error text of a live stream that ended without saying why.
inline constexpr const char* kStreamEndedText = "the input device stopped delivering audio";

// Refuses while a pump runs; connects the backend in cloud mode; opens the microphone
// at 16000 Hz mono; announces kavo://pipeline-meta and starts the pump (and, in local
// mode, the partial-transcript loop). A stop_mic that comes while this still waits wins:
// what was opened is released and the answer is null.
// Cloud mode after a press that tapped the pre-roll (snapshot_pre_roll_on_press): the
// backend first gets the audio from 300 ms before the press, as type-1 frames, and the
// turn's capture continues from the pre-roll stream's next buffer when the device is
// the same (else the device is opened as usual). A capture whose stream ends without a
// stop (its device went away) emits kavo://audio-error.
runtime::Task<platform::shell::CommandResult> start_mic(platform::shell::App& app, std::shared_ptr<PipelineState> state,
                                                        std::shared_ptr<speech_models::WhisperState> whisper,
                                                        std::shared_ptr<PartialTranscriptState> partial,
                                                        std::optional<std::string> device_id);

// The page that drives the turns went away (its web process ended, it was reloaded or
// closed): a capture it started is stopped as stop_mic would stop it, and logged.
runtime::Task<void> stop_capture_of_gone_page(platform::shell::App& app, std::shared_ptr<PipelineState> state,
                                              std::shared_ptr<PartialTranscriptState> partial);

// Stops the loop, then the stream, then waits at most 200 ms for the pump.
runtime::Task<platform::shell::CommandResult> stop_mic(platform::shell::App& app, std::shared_ptr<PipelineState> state,
                                                       std::shared_ptr<PartialTranscriptState> partial);

}  // namespace kavo::voice_pipeline
