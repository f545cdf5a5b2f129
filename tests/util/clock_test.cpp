/*
 * Checks that the wall-clock readers return Unix milliseconds in step with std::chrono, and that
 * monotonic readings do not decrease.
 */
#include "util/clock.hpp"

#include <gtest/gtest.h>

namespace kavo::util {
namespace {

TEST(Clock, SystemClockAgreesWithWallTime) {
  const auto before = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
  const auto ms = now_unix_ms();
  const auto via_clock = system_clock().unix_ms();
  EXPECT_GE(ms, before);
  EXPECT_GE(via_clock, ms);
  EXPECT_GT(ms, 1'600'000'000'000u);  // after 2020: milliseconds, not seconds
}

TEST(Clock, MonotonicNeverGoesBack) {
  const auto a = system_clock().monotonic();
  const auto b = system_clock().monotonic();
  // Equality is allowed, since two reads can fall within one clock tick.
  EXPECT_LE(a, b);
}

}  // namespace
}  // namespace kavo::util
