// The WAVs of the last utterance sent to local recognition, in the folder "debug" of the
// application data folder: the input, and the same after the peak normalisation.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kavo::speech_models {

inline constexpr std::string_view kDebugFolder = "debug";
inline constexpr std::string_view kDebugWavName = "last-local-stt.wav";
inline constexpr std::string_view kNormalizedWavName = "last-local-stt-normalized.wav";
inline constexpr std::uint32_t kDebugWavRate = 16000;

// `data_dir`/debug/last-local-stt.wav and `data_dir`/debug/last-local-stt-normalized.wav.
std::filesystem::path debug_wav_path(const std::filesystem::path& data_dir);
std::filesystem::path normalized_wav_path(const std::filesystem::path& data_dir);

// Writes the samples (mono, 16000 Hz, 32-bit float) to debug_wav_path(data_dir),
// creating the folders; answers that path. A failed write leaves no partial file
// (the previous one stays). The error is the system's text.
std::expected<std::filesystem::path, std::string> write_debug_wav(std::span<const float> samples,
                                                                  const std::filesystem::path& data_dir);

// The same form at `path`, creating its parent folders.
std::expected<void, std::string> write_wav_file(const std::filesystem::path& path, std::span<const float> samples);

// Every sample of a 32-bit float WAV in file order (channels and rate as they are).
// Errors: the system's text, the reader's "Ill-formed WAVE file: ..." or "The wave
// format of the file is not supported.", or "WAV must be f32; got <Float|Int> <bits>-bit".
std::expected<std::vector<float>, std::string> read_debug_wav(const std::filesystem::path& path);

}  // namespace kavo::speech_models
