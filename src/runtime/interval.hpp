// Periodic ticks that skip missed ones.
#pragma once

#include <chrono>
#include <memory>

#include "runtime/runtime.hpp"

namespace kavo::runtime {

using SteadyTime = std::chrono::steady_clock::time_point;

// The schedule is start, start + period, start + 2 * period, ...; after a tick
// taken at `now` the next one is due at the first point of the schedule after
// `now`. So a consumer late by several periods gets one tick at once and then
// the next point of the schedule, never a burst of catch-up ticks.
SteadyTime next_deadline(SteadyTime start, std::chrono::nanoseconds period, SteadyTime now);

// The first tick completes at once, then one per period. One consumer at a
// time. A period of zero counts as one millisecond.
class Interval {
public:
  Interval(Executor executor, std::chrono::nanoseconds period);
  ~Interval();
  Interval(const Interval&) = delete;
  Interval& operator=(const Interval&) = delete;

  Task<void> tick();

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kavo::runtime
