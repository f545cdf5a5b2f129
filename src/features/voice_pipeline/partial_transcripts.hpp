// The partial transcripts of a local turn: a loop that every 700 ms (a sleep before each
// pass, so passes come 700 ms plus the transcription apart) copies the live samples and,
// from half a second of audio on, reports their text as kavo://partial-transcript.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "features/speech_models/speech_models.hpp"
#include "features/voice_pipeline/pipeline_state.hpp"
#include "runtime/async_mutex.hpp"
#include "runtime/spawn.hpp"

namespace kavo::voice_pipeline {

inline constexpr std::chrono::milliseconds kPartialPassDelay{700};
inline constexpr std::size_t kPartialMinSamples = 8000;

using StopFlag = std::shared_ptr<std::atomic<bool>>;

// Managed state under the key `partialState`: the running loop, if any.
struct PartialTranscriptState {
  runtime::AsyncMutex lock;
  std::optional<std::pair<StopFlag, runtime::JoinHandle<void>>> loop;  // under `lock`
};

// Takes the loop out, sets its flag and waits (no lock held) for its end.
runtime::Task<void> stop_partial_transcript_loop(std::shared_ptr<PartialTranscriptState> partial);

// Starts the loop on `executor`.
std::pair<StopFlag, runtime::JoinHandle<void>> spawn_partial_transcript_loop(
    const runtime::Executor& executor, std::shared_ptr<PipelineState> state,
    std::shared_ptr<speech_models::WhisperState> whisper, std::optional<std::string> language);

runtime::Task<void> run_partial_transcript_loop(std::shared_ptr<PipelineState> state,
                                                std::shared_ptr<speech_models::WhisperState> whisper,
                                                std::optional<std::string> language, StopFlag stop);

}  // namespace kavo::voice_pipeline
