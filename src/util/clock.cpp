/*
 * Reads the system clocks and hands them out through one shared Clock object that holds no state.
 */
#include "util/clock.hpp"

namespace kavo::util {

namespace {

class SystemClock final : public Clock {
public:
  std::uint64_t unix_ms() const override { return now_unix_ms(); }
  std::chrono::steady_clock::time_point monotonic() const override { return std::chrono::steady_clock::now(); }
};

}  // namespace

std::uint64_t now_unix_ms() {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // A negative count would wrap to a huge unsigned value: -1 would become 18446744073709551615.
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

const Clock& system_clock() {
  static const SystemClock clock;  // stateless
  return clock;
}

}  // namespace kavo::util
