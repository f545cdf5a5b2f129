#include "features/audio/dsp.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <type_traits>

namespace kavo::audio {

std::int16_t f32_to_i16(float x) {
  if (std::isnan(x)) return 0;
  return static_cast<std::int16_t>(std::clamp(x, -1.0f, 1.0f) * 32767.0f);
}

std::vector<std::int16_t> f32_to_i16_pcm(std::span<const float> samples) {
  std::vector<std::int16_t> out(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) out[i] = f32_to_i16(samples[i]);
  return out;
}

std::vector<std::int16_t> downmix_to_mono(std::span<const std::int16_t> samples, std::uint16_t channels) {
  if (channels <= 1) return {samples.begin(), samples.end()};
  const std::size_t frames = samples.size() / channels;
  std::vector<std::int16_t> out(frames);
  for (std::size_t f = 0; f < frames; ++f) {
    std::int32_t sum = 0;
    for (std::size_t c = 0; c < channels; ++c) sum += samples[f * channels + c];
    out[f] = static_cast<std::int16_t>(sum / static_cast<std::int32_t>(channels));
  }
  return out;
}

void resample_linear_into(std::span<const std::int16_t> samples, std::uint32_t from, std::uint32_t to,
                          Pcm16Chunk& out) {
  out.clear();
  auto put = [&out](std::int16_t s) {
    const auto u = static_cast<std::uint16_t>(s);
    out.push_back(static_cast<std::uint8_t>(u & 0xff));
    out.push_back(static_cast<std::uint8_t>(u >> 8));
  };
  if (from == to || from == 0 || to == 0) {
    out.reserve(samples.size() * 2);
    for (auto s : samples) put(s);
    return;
  }
  const std::uint64_t m = samples.size();
  if (m == 0) return;
  const std::uint64_t length = (m * to + from - 1) / from;
  out.reserve(length * 2);
  for (std::uint64_t i = 0; i < length; ++i) {
    const double p = static_cast<double>(i) * from / to;
    const auto k = static_cast<std::uint64_t>(p);
    const std::uint64_t k1 = std::min(k + 1, m - 1);
    const double a = samples[k];
    const double y = a + (samples[k1] - a) * (p - static_cast<double>(k));
    put(static_cast<std::int16_t>(std::clamp(std::round(y), -32768.0, 32767.0)));
  }
}

Pcm16Chunk resample_linear(std::span<const std::int16_t> samples, std::uint32_t from, std::uint32_t to) {
  Pcm16Chunk out;
  resample_linear_into(samples, from, to, out);
  return out;
}

namespace {

float sample_value(float x) { return x; }
float sample_value(std::int16_t x) { return static_cast<float>(x) / 32768.0f; }

// `Channels` 0: as many as `channels` says, 3 or more (1 and 2 are fixed, for speed).
template <std::size_t Channels, class T>
std::vector<float> mono_resampled_of(std::span<const T> samples, std::uint16_t channels, std::uint32_t from,
                                     std::uint32_t to) {
  const std::size_t c = Channels != 0 ? Channels : channels;
  const std::size_t frames = samples.size() / c;
  const auto mono = [&](std::size_t f) {
    if (c == 1) return sample_value(samples[f]);
    float sum = 0;
    for (std::size_t k = 0; k < c; ++k) sum += sample_value(samples[f * c + k]);
    return sum / static_cast<float>(c);
  };
  if (frames == 0) return {};
  if (from == to || from == 0 || to == 0) {
    std::vector<float> out(frames);
    for (std::size_t f = 0; f < frames; ++f) out[f] = mono(f);
    return out;
  }
  const std::uint64_t n = frames;
  const std::uint64_t length = (n * to + from - 1) / from;
  // A whole step (48 kHz to 16 kHz) lands on frames: no division per sample.
  const std::uint64_t step = from % to == 0 ? from / to : 0;
  std::vector<float> out(length);
  if constexpr (std::is_same_v<T, std::int16_t>) {
    // Finite frames: a weight of 0 leaves the frame itself.
    if (step != 0) {
      for (std::uint64_t i = 0; i < length; ++i) out[i] = mono(i * step);
      return out;
    }
  }
  for (std::uint64_t i = 0; i < length; ++i) {
    std::uint64_t k = i * step;
    double fraction = 0.0;
    if (step == 0) {
      const double p = static_cast<double>(i) * from / to;
      k = static_cast<std::uint64_t>(std::max(0.0, std::floor(p)));
      fraction = p - static_cast<double>(k);
    }
    const double a = mono(k);
    out[i] = static_cast<float>(a + (static_cast<double>(mono(std::min(k + 1, n - 1))) - a) * fraction);
  }
  return out;
}

template <class T>
std::vector<float> mono_resampled_any(std::span<const T> samples, std::uint16_t channels, std::uint32_t from,
                                      std::uint32_t to) {
  if (channels <= 1) return mono_resampled_of<1>(samples, channels, from, to);
  if (channels == 2) return mono_resampled_of<2>(samples, channels, from, to);
  return mono_resampled_of<0>(samples, channels, from, to);
}

}  // namespace

std::vector<float> mono_resampled(std::span<const float> samples, std::uint16_t channels, std::uint32_t from,
                                  std::uint32_t to) {
  return mono_resampled_any(samples, channels, from, to);
}

std::vector<float> mono_resampled(std::span<const std::int16_t> samples, std::uint16_t channels, std::uint32_t from,
                                  std::uint32_t to) {
  return mono_resampled_any(samples, channels, from, to);
}

float sum_squares_strided(std::span<const float> samples, std::size_t start, std::size_t stride) {
  float sum = 0;
  if (stride == 0) return sum;
  for (std::size_t i = start; i < samples.size(); i += stride) sum += samples[i] * samples[i];
  return sum;
}

float channel_level(std::span<const float> samples, std::uint16_t channels, std::size_t k) {
  const std::size_t c = std::max<std::uint16_t>(channels, 1);
  if (samples.size() < c || k >= c) return 0;
  const std::size_t frames = samples.size() / c;
  return std::sqrt(sum_squares_strided(samples, k, c) / static_cast<float>(frames));
}

ChannelPair channel_levels(std::span<const float> samples, std::uint16_t channels) {
  return {channel_level(samples, channels, 0), channels >= 2 ? channel_level(samples, channels, 1) : 0.0f};
}

std::uint64_t pack_channel_levels(ChannelPair levels) {
  return (static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(levels.ch0)) << 32) |
         std::bit_cast<std::uint32_t>(levels.ch1);
}

ChannelPair unpack_channel_levels(std::uint64_t bits) {
  return {std::bit_cast<float>(static_cast<std::uint32_t>(bits >> 32)),
          std::bit_cast<float>(static_cast<std::uint32_t>(bits & 0xffffffffu))};
}

ChunkLevel chunk_level(std::span<const std::uint8_t> chunk) {
  const std::size_t n = chunk.size() / 2;
  if (n == 0) return {};
  double sum = 0;
  std::int16_t peak = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const auto s = static_cast<std::int16_t>(static_cast<std::uint16_t>(chunk[2 * i] | (chunk[2 * i + 1] << 8)));
    sum += static_cast<double>(s) * s;
    // 16-bit magnitude: -32768 wraps to itself and stays below every other one.
    const auto magnitude = static_cast<std::int16_t>(s < 0 ? -s : s);
    peak = std::max(peak, magnitude);
  }
  return {static_cast<float>(std::sqrt(sum / static_cast<double>(n)) / 32768.0),
          static_cast<float>(peak) / 32768.0f};
}

float round4(float x) { return std::round(x * 10000.0f) / 10000.0f; }

}  // namespace kavo::audio
