// WAV files: the one form we write (RIFF WAVE, extensible format, one channel of
// 32-bit floats, a 68-byte header) and a reader for RIFF WAVE files in general.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kavo::util {

inline constexpr std::size_t kWavF32HeaderSize = 68;

// The file's bytes: "RIFF" <60 + 4n> "WAVE", a 40-byte fmt chunk (0xFFFE, 1 channel,
// `sample_rate`, 32 bits, valid bits 32, channel mask 1, the IEEE-float sub-format),
// "data" <4n> and the samples as little-endian singles, bit for bit (NaN included).
std::string wav_f32_mono_bytes(std::span<const float> samples, std::uint32_t sample_rate);

// Writes those bytes in place of `path`, creating missing folders, through a temp
// sibling and a rename: a failed write leaves no partial file and keeps the old one.
// The error is the system's text.
std::expected<void, std::string> write_wav_f32_mono(const std::filesystem::path& path, std::span<const float> samples,
                                                    std::uint32_t sample_rate);

enum class WavSampleFormat { Float, Int };
// "Float" or "Int".
std::string_view wav_sample_format_name(WavSampleFormat format);

struct WavSpec {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::uint16_t bits_per_sample = 0;
  WavSampleFormat sample_format = WavSampleFormat::Int;
  bool operator==(const WavSpec&) const = default;
};

// A parsed file: its format and what its data chunk holds. `data` may be shorter
// than `data_size` when the file is cut short.
struct WavContents {
  WavSpec spec;
  std::uint32_t data_size = 0;  // as the data chunk declares it
  std::string data;
};

// Reads the header of a RIFF WAVE file: PCM (8, 16, 24 or 32 bits), IEEE float (32 or
// 64 bits) and their extensible forms; chunks other than fmt and data are skipped.
// Errors: "Ill-formed WAVE file: <reason>", or "The wave format of the file is not
// supported." for another encoding.
std::expected<WavContents, std::string> parse_wav(std::string_view bytes);

// The same for a file; a file that cannot be opened or read gives the system's text.
std::expected<WavContents, std::string> read_wav(const std::filesystem::path& path);

// Every sample of a 32-bit float file, in file order (channels interleaved). A data
// chunk that is cut short or ends inside a frame gives "Ill-formed WAVE file: <reason>".
// The caller checks the format first.
std::expected<std::vector<float>, std::string> wav_f32_samples(const WavContents& wav);

}  // namespace kavo::util
