// The WAV reader: a refusal is one of its texts; what it reads is a format it supports,
// and the float samples it gives write back to a file that reads as the same samples.
#include <cstring>

#include "fuzz/fuzz_check.hpp"
#include "util/wav.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kavo::util;
  auto wav = parse_wav(kavo::fuzz::as_text(data, size));
  if (!wav) {
    KAVO_FUZZ_CHECK(wav.error().starts_with("Ill-formed WAVE file: ") ||
                    wav.error() == "The wave format of the file is not supported.");
    return 0;
  }
  KAVO_FUZZ_CHECK(wav->data.size() <= wav->data_size);
  KAVO_FUZZ_CHECK(wav->data.size() <= size);
  const auto& spec = wav->spec;
  if (spec.sample_format != WavSampleFormat::Float || spec.bits_per_sample != 32 || spec.channels != 1) return 0;
  auto samples = wav_f32_samples(*wav);
  if (!samples) {
    KAVO_FUZZ_CHECK(samples.error().starts_with("Ill-formed WAVE file: "));
    return 0;
  }
  const std::string bytes = wav_f32_mono_bytes(*samples, spec.sample_rate);
  KAVO_FUZZ_CHECK(bytes.size() == kWavF32HeaderSize + 4 * samples->size());
  auto again = parse_wav(bytes);
  KAVO_FUZZ_CHECK(again.has_value() && again->spec == spec);
  auto back = wav_f32_samples(*again);
  KAVO_FUZZ_CHECK(back.has_value() && back->size() == samples->size());
  // Bit for bit, NaN included.
  KAVO_FUZZ_CHECK(back->empty() || std::memcmp(back->data(), samples->data(), 4 * samples->size()) == 0);
  return 0;
}
