// Commands that exercise the local engine outside a voice turn: a benchmark, a
// transcription of audio handed over in the call, and two runs over the last debug WAV.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "features/speech_models/whisper_state.hpp"
#include "platform/shell/command_call.hpp"
#include "runtime/runtime.hpp"
#include "util/clock.hpp"

namespace kavo::speech_models {

inline constexpr std::string_view kModelNotLoadedText = "whisper model not loaded; call whisper_load_model first";
inline constexpr std::uint32_t kEngineSampleRate = 16000;

// Fails with the not-loaded text, or with the disabled engine's text.
runtime::Task<platform::shell::CommandResult> whisper_benchmark(std::shared_ptr<WhisperState> state);

// The rate first (before the lock and the decoding), then the model, then base64 of
// little-endian singles; answers the transcription's result.
runtime::Task<platform::shell::CommandResult> whisper_transcribe(std::shared_ptr<WhisperState> state,
                                                                 std::string audio_b64, std::uint32_t sample_rate,
                                                                 std::optional<std::string> language);

// The model first, then the WAV (read under the lock): {latency_ms, note, ok,
// segment_count, text}; only the not-loaded case is a failure.
runtime::Task<platform::shell::CommandResult> whisper_self_test(std::shared_ptr<WhisperState> state,
                                                                std::filesystem::path data_dir,
                                                                const util::Clock& clock = util::system_clock());

// The WAV first, then the model: {error, ok: false, variants: []} or {ok: true,
// variants: [auto, en, ru]}. Never fails.
runtime::Task<util::Json> transcribe_debug_wav(std::shared_ptr<WhisperState> state, std::filesystem::path data_dir,
                                               const util::Clock& clock = util::system_clock());

}  // namespace kavo::speech_models
