/*
 * Pins the sample arithmetic down to the exact rounding: format conversion, downmix, resampling
 * and level measurement. The integer path handles downmix and resampling as two functions, the
 * second of which returns little-endian bytes, while mono_resampled does both in floats for the
 * pre-roll. The functions are called with plain values, so each case is an input beside its
 * expected output. Mostly these are compared for equality without tolerance, so a change in
 * rounding or in the order of float operations can fail here.
 */
#include "features/audio/dsp.hpp"
#include "support/pcm_samples.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace kavo::audio {
namespace {


// Low byte first. The cast to unsigned comes before the shift so that negative samples keep their
// bit pattern: -200 is 0xff38 and becomes 0x38, 0xff.
Pcm16Chunk bytes_of(const std::vector<std::int16_t>& samples) {
  Pcm16Chunk out;
  for (auto s : samples) {
    out.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(s) & 0xff));
    out.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(s) >> 8));
  }
  return out;
}

// Each value equals its position, so a resampled result shows which inputs were picked. Lengths
// above 32768 would no longer fit the sample type.
std::vector<std::int16_t> ramp(std::size_t n) {
  std::vector<std::int16_t> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::int16_t>(i);
  return out;
}

TEST(SampleConversion, FloatsBecomeSixteenBitByClampScaleAndTruncate) {
  struct Case {
    float in;
    std::int16_t out;
  };
  // Clamping to the range -1 to 1 comes before scaling by 32767, so -32768 is not reached even
  // from minus infinity. Truncation works toward zero on both sides: 0.5 gives 16383.5 and then
  // 16383, and -0.5 gives -16383. NaN becomes silence.
  const Case cases[] = {
      {1.0f, 32767},  {-1.0f, -32767}, {2.0f, 32767},   {-1.5f, -32767}, {1.5f, 32767},
      {0.5f, 16383},  {-0.5f, -16383}, {0.0f, 0},       {1e-6f, 0},      {std::nanf(""), 0},
      {std::numeric_limits<float>::infinity(), 32767}, {-std::numeric_limits<float>::infinity(), -32767},
  };
  for (const auto& c : cases) EXPECT_EQ(f32_to_i16(c.in), c.out) << c.in;
  EXPECT_EQ(f32_to_i16_pcm(std::vector<float>{1.0f, 0.5f, -2.0f}), (std::vector<std::int16_t>{32767, 16383, -32767}));
}

// Flipping the top bit equals subtracting 32768, the unsigned midpoint: 32769 is 0x8001 and
// becomes 0x0001.
TEST(SampleConversion, UnsignedSamplesHaveTheirTopBitFlipped) {
  EXPECT_EQ(u16_to_i16(32768), 0);
  EXPECT_EQ(u16_to_i16(0), -32768);
  EXPECT_EQ(u16_to_i16(65535), 32767);
  EXPECT_EQ(u16_to_i16(32769), 1);
}

TEST(Downmix, WholeFramesAveragedWithTruncationTowardZero) {
  struct Case {
    std::string name;
    std::vector<std::int16_t> in;
    std::uint16_t channels;
    std::vector<std::int16_t> out;
  };
  // The sum needs more than 16 bits, as 32767 + 32767 is 65534 before the division. Dividing -1 by
  // 2 must give 0, where an arithmetic shift would give -1.
  const std::vector<Case> cases = {
      {"mono copies", {1, -2, 3}, 1, {1, -2, 3}},
      {"stereo -3,2 truncates to 0", {-3, 2}, 2, {0}},
      {"stereo 5 samples drops the partial frame", {10, 20, 30, 40, 50}, 2, {15, 35}},
      {"no overflow at full scale", {32767, 32767, -32768, -32768}, 2, {32767, -32768}},
      {"three channels", {3, 3, 4, -9, 0, 0}, 3, {3, -3}},
      {"empty", {}, 2, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(downmix_to_mono(c.in, c.channels), c.out) << c.name;
}

TEST(Resample, LinearInterpolationWithoutFilter) {
  struct Case {
    std::string name;
    std::vector<std::int16_t> in;
    std::uint32_t from, to;
    std::vector<std::int16_t> out;
  };
  // From 48 kHz to 16 kHz the step is exactly 3, so the read positions are whole and no
  // interpolation takes place: 0, 3, 6 up to 477, 160 samples in all.
  std::vector<std::int16_t> every_third;
  for (int i = 0; i < 480; i += 3) every_third.push_back(static_cast<std::int16_t>(i));
  // Output i is read at position i * from / to. Going from 8 to 16 kHz, {0, 100} is read at 0,
  // 0.5, 1 and 1.5; the last position has no right neighbour and repeats 100. Halves round away
  // from zero here, unlike in the downmix, which truncates.
  const std::vector<Case> cases = {
      {"equal rates copy", {5, -7, 9}, 16000, 16000, {5, -7, 9}},
      {"empty", {}, 48000, 16000, {}},
      {"48k to 16k picks every third", ramp(480), 48000, 16000, every_third},
      {"8k to 16k interpolates and holds the last", {0, 100}, 8000, 16000, {0, 50, 100, 100}},
      {"half rounds away from zero upwards", {0, 1}, 8000, 16000, {0, 1, 1, 1}},
      {"half rounds away from zero downwards", {0, -1}, 8000, 16000, {0, -1, -1, -1}},
      {"one sample", {42}, 48000, 16000, {42}},
  };
  for (const auto& c : cases) EXPECT_EQ(test::pcm16_samples(resample_linear(c.in, c.from, c.to)), c.out) << c.name;
}

TEST(Resample, OutputLengthIsTheCeilingOfTheRateRatio) {
  struct Case {
    std::size_t in;
    std::uint32_t from;
    std::size_t out;
  };
  // 440 samples at 44.1 kHz come to 159.6 and round up to 160, the same as 441, which fits
  // exactly. Rounding up also means that a single sample still yields one. The size below is
  // doubled because the result is counted in bytes.
  const Case cases[] = {{480, 48000, 160}, {440, 44100, 160}, {441, 44100, 160}, {1, 44100, 1},
                        {480, 96000, 80},  {10, 22050, 8},    {160, 8000, 320}};
  for (const auto& c : cases)
    EXPECT_EQ(resample_linear(std::vector<std::int16_t>(c.in, 1), c.from, 16000).size(), 2 * c.out)
        << c.in << " @ " << c.from;
  EXPECT_EQ(resample_linear(std::vector<std::int16_t>{0x1234}, 16000, 16000), (Pcm16Chunk{0x34, 0x12}));
}

TEST(FloatPath, AveragingAndResamplingForThePreRoll) {
  using F = std::vector<float>;
  // The first frame averages to 0.125, the second to 1, and the lone fifth sample is dropped as a
  // partial frame.
  EXPECT_EQ(mono_resampled(F{0.5f, -0.25f, 1.0f, 1.0f, 0.75f}, 2, 16000, 16000), (F{0.125f, 1.0f}));
  EXPECT_EQ(mono_resampled(F{0.1f, 0.2f}, 1, 16000, 16000), (F{0.1f, 0.2f}));
  // Zero channels and a zero source rate leave the samples as they are, so neither may reach a
  // division.
  EXPECT_EQ(mono_resampled(F{0.1f, 0.2f}, 0, 0, 16000), (F{0.1f, 0.2f}));
  EXPECT_EQ(mono_resampled(F{0.0f, 1.0f}, 1, 8000, 16000), (F{0.0f, 0.5f, 1.0f, 1.0f}));
  EXPECT_EQ(mono_resampled(F{0.0f, 1.0f, 1.0f, 0.0f}, 2, 8000, 16000), (F{0.5f, 0.5f, 0.5f, 0.5f}));
  EXPECT_EQ(mono_resampled(F(441, 0.25f), 1, 44100, 16000).size(), 160u);
  EXPECT_EQ(mono_resampled(F(960, 0.0f), 1, 48000, 16000).size(), 320u);
  // Averaging comes before picking: the four frames become 0.5, 0.3, 0.5 and 0.75, and a step of 3
  // takes the first and the fourth.
  EXPECT_EQ(mono_resampled(F{0.25f, 0.75f, 0.2f, 0.4f, 0.5f, 0.5f, 0.5f, 1.0f}, 2, 48000, 16000), (F{0.5f, 0.75f}));
  EXPECT_TRUE(mono_resampled(F{}, 2, 48000, 16000).empty());
  EXPECT_TRUE(mono_resampled(F{0.5f}, 2, 48000, 16000).empty());
  // 16-bit frames scaled by 1/32768, then the same path.
  EXPECT_EQ(mono_resampled(std::vector<std::int16_t>{-32768, 16384, 8192, 8192, 0, 0}, 2, 32000, 16000),
            (F{-0.25f, 0.0f}));
}

// The 16-bit path gives exactly what the float path gives for its scaled samples, on every
// rate, whole steps (48 kHz) and fractional ones alike.
TEST(FloatPath, SixteenBitFramesGiveTheFloatPathsResult) {
  // 2000 samples divide into whole frames for one, two and four channels.
  std::vector<std::int16_t> pcm(2 * 1000);
  // The index is unsigned, so the subtraction wraps for small remainders and the narrowing cast
  // brings the value back: 0 gives -32768 and 1 gives -24849. The data is spread over the range
  // yet the same on each run.
  for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<std::int16_t>((i * 7919) % 65536 - 32768);
  std::vector<float> scaled(pcm.size());
  for (std::size_t i = 0; i < pcm.size(); ++i) scaled[i] = static_cast<float>(pcm[i]) / 32768.0f;
  for (std::uint32_t rate : {8000u, 16000u, 22050u, 44100u, 48000u, 96000u})
    for (std::uint16_t channels : {1, 2, 4})
      EXPECT_EQ(mono_resampled(pcm, channels, rate, 16000), mono_resampled(scaled, channels, rate, 16000))
          << rate << " Hz, " << channels << " ch";
}

TEST(ChannelLevels, RootMeanSquarePerChannelOverWholeFrames) {
  struct Case {
    std::string name;
    std::vector<float> in;
    std::uint16_t channels;
    float ch0, ch1;
  };
  // Squares are summed per channel over all samples but divided by the number of whole frames. In
  // the last case 0.09 + 0.16 over one frame gives 0.5. With no whole frame the levels are 0, so
  // nothing is divided by zero.
  const std::vector<Case> cases = {
      {"mono has no channel 1", {0.5f, -0.5f}, 1, 0.5f, 0.0f},
      {"stereo", {0.6f, 0.0f, -0.6f, 0.8f}, 2, 0.6f, std::sqrt(0.32f)},
      {"fewer samples than channels", {0.9f}, 2, 0.0f, 0.0f},
      {"partial frame counts its sample but not its frame", {0.3f, 0.0f, 0.4f}, 2, 0.5f, 0.0f},
  };
  for (const auto& c : cases) {
    const auto got = channel_levels(c.in, c.channels);
    EXPECT_FLOAT_EQ(got.ch0, c.ch0) << c.name;
    EXPECT_FLOAT_EQ(got.ch1, c.ch1) << c.name;
  }
  // Both floats must come back from the packed word unchanged. Two silent channels pack to 0, so a
  // zeroed word reads as silence.
  const auto packed = unpack_channel_levels(pack_channel_levels({0.25f, 0.75f}));
  EXPECT_EQ(packed.ch0, 0.25f);
  EXPECT_EQ(packed.ch1, 0.75f);
  EXPECT_EQ(pack_channel_levels({0.0f, 0.0f}), 0u);
}

TEST(ChunkLevel, PeakAndRmsOfOneChunk) {
  struct Case {
    std::string name;
    Pcm16Chunk chunk;
    float rms, peak;
  };
  Pcm16Chunk three_bytes = bytes_of({16384});
  three_bytes.push_back(0x7f);
  // Levels are scaled by 32768, not by the 32767 used when converting from floats. For 100 and
  // -200 the mean square is (10000 + 40000) / 2 = 25000. -32768 counts toward the RMS but not
  // toward the peak, so beside -1 the peak is 1/32768.
  const std::vector<Case> cases = {
      {"one byte", {0x7f}, 0.0f, 0.0f},
      {"three bytes use one sample", three_bytes, 0.5f, 0.5f},
      {"-32768 alone does not raise the peak", bytes_of({-32768}), 1.0f, 0.0f},
      {"16384", bytes_of({16384}), 0.5f, 0.5f},
      {"100 and -200", bytes_of({100, -200}), static_cast<float>(std::sqrt(25000.0) / 32768.0), 200.0f / 32768.0f},
      {"zeros", bytes_of({0, 0, 0}), 0.0f, 0.0f},
      {"-32768 beside -1", bytes_of({-32768, -1}), static_cast<float>(std::sqrt((32768.0 * 32768 + 1) / 2) / 32768),
       1.0f / 32768.0f},
  };
  for (const auto& c : cases) {
    const auto got = chunk_level(c.chunk);
    EXPECT_EQ(got.rms, c.rms) << c.name;
    EXPECT_EQ(got.peak, c.peak) << c.name;
  }
}

TEST(Round4, FourDecimalsInFloats) {
  EXPECT_EQ(round4(0.123456f), std::round(0.123456f * 10000.0f) / 10000.0f);
  // The rounding is done in float, so widening the result gives the double value of 0.1235f and
  // not 0.1235 itself. The stats payload of the microphone test shows the same effect.
  EXPECT_EQ(static_cast<double>(round4(0.123456f)), static_cast<double>(0.1235f));
  EXPECT_EQ(round4(0.0f), 0.0f);
  EXPECT_EQ(round4(-0.00005f), -0.0001f);
  EXPECT_EQ(round4(1.0f), 1.0f);
}

}  // namespace
}  // namespace kavo::audio
