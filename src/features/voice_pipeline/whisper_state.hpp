// The local speech engine's managed state (argument key `whisperState`). The engine is
// absent from this build: no model is ever loaded, so no partial transcription gives text
// and the recognition stage of a local commit ends at the model check.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/shell/shell.hpp"
#include "runtime/runtime.hpp"

namespace kavo::voice_pipeline {

// Text for mono 16 kHz samples in the given language (none: detect it).
using Transcriber =
    std::function<std::optional<std::string>(std::span<const float> samples, const std::optional<std::string>& language)>;

struct WhisperState {
  std::mutex lock;
  Transcriber model;  // under `lock`; empty: no model loaded
};

// The partial transcription of a pass, on a blocking thread: no text when the state is
// locked elsewhere or no model is loaded.
std::optional<std::string> transcribe_partial(WhisperState& whisper, std::span<const float> samples,
                                              const std::optional<std::string>& language);

// The recognition stage of a local commit: the error text the commit answers with.
runtime::Task<std::string> run_recognition_stage(platform::shell::App& app, std::shared_ptr<WhisperState> whisper,
                                                 std::optional<std::string> language, std::vector<float> samples,
                                                 std::uint64_t total_duration_ms);

}  // namespace kavo::voice_pipeline
