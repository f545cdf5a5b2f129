// Clocks: wall time for stored/reported times, monotonic time for deadlines.
#pragma once

#include <chrono>
#include <cstdint>

namespace kavo::util {

// Milliseconds since 1970-01-01 UTC from the system clock; 0 before 1970.
std::uint64_t now_unix_ms();

// Injectable time source for logic that tests drive with explicit times.
class Clock {
public:
  virtual ~Clock() = default;
  virtual std::uint64_t unix_ms() const = 0;
  virtual std::chrono::steady_clock::time_point monotonic() const = 0;
};

// The real clocks.
const Clock& system_clock();

}  // namespace kavo::util
