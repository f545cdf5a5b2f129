// The end of a local turn: the pre-roll snapshot and the live samples joined, leading
// silence inside the pre-roll part cut, the capture's timing reported, short silent taps
// and too-short captures refused, the rest handed to recognition.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "features/speech_models/speech_models.hpp"
#include "features/voice_pipeline/local_stt_cancel.hpp"
#include "features/voice_pipeline/partial_transcripts.hpp"
#include "features/voice_pipeline/pipeline_state.hpp"
#include "features/voice_pipeline/recognition_stage.hpp"
#include "platform/shell/command_call.hpp"
#include "util/clock.hpp"
#include "util/json.hpp"

namespace kavo::voice_pipeline {

inline constexpr std::size_t kAnalysisWindow = 160;
inline constexpr float kVoicedRms = 0.005f;
inline constexpr std::size_t kLeastCutOffset = 161;
inline constexpr std::uint64_t kShortTapMs = 250;
inline constexpr std::size_t kLeastRecognitionSamples = 1600;

// Milliseconds of `count` samples at 16000 Hz, rounded down.
inline std::uint64_t samples_ms(std::size_t count) { return static_cast<std::uint64_t>(count) * 1000 / 16000; }

struct CaptureDiagnostics {
  std::uint64_t hotkey_press_ts = 0;
  std::uint64_t hotkey_release_ts = 0;
  std::uint64_t live_capture_start_ts = 0;
  std::uint64_t pre_roll_start_ts = 0;
  std::uint64_t pre_roll_used_ms = 0;
  std::optional<std::uint64_t> first_nonzero_audio_rel_ms;
  std::uint64_t total_duration_ms = 0;
  std::uint64_t silence_trimmed_ms = 0;
  std::string tap_result;  // "proceed" or "short_silent_tap"
  bool operator==(const CaptureDiagnostics&) const = default;
};
util::Json capture_diagnostics_payload(const CaptureDiagnostics& d);

struct CommitTimes {
  std::optional<std::uint64_t> press;
  std::optional<std::uint64_t> release;
  std::uint64_t commit_time = 0;
};

struct PreparedCapture {
  CaptureDiagnostics diagnostics;
  float rms = 0;  // of the whole capture before the cut
  bool short_silent_tap = false;
  std::vector<float> samples;  // after the cut
};
PreparedCapture prepare_local_capture(std::vector<float> snapshot, std::vector<float> live, const CommitTimes& times);

struct CommitArgs {
  std::optional<std::string> language;
  std::optional<std::string> press_id;
  std::optional<std::uint64_t> hotkey_press_ts;
  std::optional<std::uint64_t> hotkey_release_ts;
};

// "no_audio_short_tap", "no_local_audio_captured", or what the recognition stage answers
// (always an error text with this build's engine). `system` picks the recommended model.
runtime::Task<platform::shell::CommandResult> commit_local_stt(
    platform::shell::App& app, std::shared_ptr<PipelineState> pipeline,
    std::shared_ptr<speech_models::WhisperState> whisper, std::shared_ptr<PartialTranscriptState> partial,
    CommitArgs args, const platform::sysinfo::SystemInfo* system = nullptr,
    const util::Clock& clock = util::system_clock());

}  // namespace kavo::voice_pipeline
