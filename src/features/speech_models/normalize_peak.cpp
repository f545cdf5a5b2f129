/*
 * Finds the peak in a first pass and applies one common gain in a second, so the samples keep
 * their proportions.
 */
#include "features/speech_models/normalize_peak.hpp"

#include <algorithm>
#include <cmath>

namespace kavo::speech_models {

PeakNormalized normalize_peak(std::span<const float> samples) {
  PeakNormalized out;
  for (const float s : samples)
    if (!std::isnan(s)) out.input_peak = std::max(out.input_peak, std::fabs(s));
  // A peak of 0.1 gives a gain of 5. The lower bound also keeps silence from dividing by zero.
  if (out.input_peak > kLeastAmplifiedPeak && out.input_peak < kTargetPeak) out.gain = kTargetPeak / out.input_peak;
  if (std::fabs(out.gain - 1.0f) > kGainTolerance) {
    out.samples.reserve(samples.size());
    for (const float s : samples) out.samples.push_back(std::clamp(s * out.gain, -1.0f, 1.0f));  // NaN stays NaN
  } else {
    out.samples.assign(samples.begin(), samples.end());
  }
  return out;
}

}  // namespace kavo::speech_models
