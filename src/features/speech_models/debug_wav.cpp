/*
 * Builds the debug WAV paths from the data folder and passes samples to and from the util WAV
 * helpers. write_debug_wav goes through write_wav_file, which fixes the form at mono 32-bit float
 * and kDebugWavRate; read_debug_wav insists on the sample format but leaves rate and channel count
 * unchecked.
 */
#include "features/speech_models/debug_wav.hpp"

#include "util/wav.hpp"

namespace kavo::speech_models {

std::filesystem::path debug_wav_path(const std::filesystem::path& data_dir) {
  return data_dir / kDebugFolder / kDebugWavName;
}

std::filesystem::path normalized_wav_path(const std::filesystem::path& data_dir) {
  return data_dir / kDebugFolder / kNormalizedWavName;
}

std::expected<std::filesystem::path, std::string> write_debug_wav(std::span<const float> samples,
                                                                  const std::filesystem::path& data_dir) {
  auto path = debug_wav_path(data_dir);
  if (auto written = write_wav_file(path, samples); !written) return std::unexpected(std::move(written).error());
  return path;
}

std::expected<void, std::string> write_wav_file(const std::filesystem::path& path, std::span<const float> samples) {
  return util::write_wav_f32_mono(path, samples, kDebugWavRate);
}

std::expected<std::vector<float>, std::string> read_debug_wav(const std::filesystem::path& path) {
  auto wav = util::read_wav(path);
  if (!wav) return std::unexpected(std::move(wav).error());
  const auto& spec = wav->spec;
  // Format and width are tested separately: integer samples fail the first test, floats of another
  // width the second, so wav_f32_samples only sees 32-bit floats.
  if (spec.sample_format != util::WavSampleFormat::Float || spec.bits_per_sample != 32)
    return std::unexpected("WAV must be f32; got " + std::string(util::wav_sample_format_name(spec.sample_format)) +
                           " " + std::to_string(spec.bits_per_sample) + "-bit");
  return util::wav_f32_samples(*wav);
}

}  // namespace kavo::speech_models
