// The loudness rule applied before recognition: quiet audio is raised to a peak of
// 0.5, loud audio and near-silence are left as they are.
#pragma once

#include <span>
#include <vector>

namespace kavo::speech_models {

inline constexpr float kTargetPeak = 0.5f;
inline constexpr float kLeastAmplifiedPeak = 0.001f;
inline constexpr float kGainTolerance = 1.1920929e-7f;

struct PeakNormalized {
  float input_peak = 0;        // largest absolute sample, NaN skipped, from 0
  float gain = 1;              // 0.5 / peak when 0.001 < peak < 0.5, else 1
  std::vector<float> samples;  // times the gain, clamped to [-1, 1]; a copy when the gain is within tolerance of 1
};

PeakNormalized normalize_peak(std::span<const float> samples);

}  // namespace kavo::speech_models
