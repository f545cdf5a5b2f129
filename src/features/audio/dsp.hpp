// Sample maths of the capture paths and their pumps: conversion to 16-bit, down-mix,
// linear resampling, channel levels and chunk levels. Pure functions over plain data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kavo::audio {

// The rate of every chunk and pre-roll block.
inline constexpr std::uint32_t kTargetSampleRate = 16000;

// Little-endian signed 16-bit mono samples at the target rate, from one device buffer.
using Pcm16Chunk = std::vector<std::uint8_t>;

// Clamp to [-1, 1], times 32767, truncated toward zero; NaN gives 0.
std::int16_t f32_to_i16(float x);
std::vector<std::int16_t> f32_to_i16_pcm(std::span<const float> samples);
// A U16 sample with its top bit flipped (v - 32768).
inline std::int16_t u16_to_i16(std::uint16_t v) { return static_cast<std::int16_t>(v ^ 0x8000u); }

// One channel: a copy. Otherwise each whole frame becomes its 32-bit sum divided by
// `channels`, truncated toward zero; a trailing partial frame is dropped.
std::vector<std::int16_t> downmix_to_mono(std::span<const std::int16_t> samples, std::uint16_t channels);

// Linear interpolation from `from` Hz to `to` Hz, no filter: ceil(m * to / from)
// samples, halves rounded away from zero; equal rates copy. As little-endian bytes.
Pcm16Chunk resample_linear(std::span<const std::int16_t> samples, std::uint32_t from, std::uint32_t to);
// The same into `out` (cleared first), for callers that keep their buffer.
void resample_linear_into(std::span<const std::int16_t> samples, std::uint32_t from, std::uint32_t to,
                          Pcm16Chunk& out);

// The pre-roll's float path, in one pass with no buffer between: the 32-bit float mean of
// each whole frame (I16 samples scaled by 1/32768 first), then linear interpolation from
// `from` Hz to `to` Hz computed in double precision, ceil(frames * to / from) samples;
// equal rates, or a zero one, keep the frames.
std::vector<float> mono_resampled(std::span<const float> samples, std::uint16_t channels, std::uint32_t from,
                                  std::uint32_t to);
std::vector<float> mono_resampled(std::span<const std::int16_t> samples, std::uint16_t channels, std::uint32_t from,
                                  std::uint32_t to);

// Sum of x[start], x[start + stride], ... (32-bit float squares).
float sum_squares_strided(std::span<const float> samples, std::size_t start, std::size_t stride);

// Root-mean-square levels of channels 0 and 1 of an interleaved buffer: sqrt(sum / frames)
// with frames = n / channels; 0 when n < channels, and channel 1 is 0 on a mono buffer.
struct ChannelPair {
  float ch0 = 0;
  float ch1 = 0;
};
ChannelPair channel_levels(std::span<const float> samples, std::uint16_t channels);
// The level of channel `k` by the same rule.
float channel_level(std::span<const float> samples, std::uint16_t channels, std::size_t k);

// Two 32-bit float bit patterns in one 64-bit cell: ch0 high, ch1 low.
std::uint64_t pack_channel_levels(ChannelPair levels);
ChannelPair unpack_channel_levels(std::uint64_t bits);

// The level of one chunk of little-endian signed 16-bit samples (a trailing odd byte is
// ignored): rms = sqrt(sum s^2 / n) / 32768 in doubles; peak = the largest 16-bit
// magnitude / 32768, where -32768 has no 16-bit magnitude and raises nothing. 0 and 0
// under 2 bytes.
struct ChunkLevel {
  float rms = 0;
  float peak = 0;
};
ChunkLevel chunk_level(std::span<const std::uint8_t> chunk);

// round(x * 10000) / 10000 in 32-bit floats, halves away from zero.
float round4(float x);

}  // namespace kavo::audio
