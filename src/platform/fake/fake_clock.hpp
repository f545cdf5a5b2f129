// A clock that stands still until the test moves it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "util/clock.hpp"

namespace kavo::platform::fake {

class FakeClock final : public util::Clock {
public:
  explicit FakeClock(std::uint64_t unix_ms = 0) : ms_(unix_ms) {}
  std::uint64_t unix_ms() const override { return ms_.load(); }
  std::chrono::steady_clock::time_point monotonic() const override {
    return std::chrono::steady_clock::time_point(std::chrono::milliseconds(ms_.load()));
  }
  void set(std::uint64_t unix_ms) { ms_.store(unix_ms); }

private:
  std::atomic<std::uint64_t> ms_;
};

}  // namespace kavo::platform::fake
