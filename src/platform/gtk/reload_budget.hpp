// How often a window's page is reloaded after its web process ended abnormally: at
// once for at most `limit` reloads within any `span`, then at a slow pace, so a page
// that crashes its process at once neither spins nor stays blank for good.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>

namespace kavo::platform::gtk {

class ReloadBudget {
public:
  using Clock = std::chrono::steady_clock;

  static constexpr std::size_t kLimit = 3;
  static constexpr std::chrono::seconds kSpan{60};
  static constexpr std::chrono::seconds kSlowPace{20};

  explicit ReloadBudget(std::size_t limit = kLimit, Clock::duration span = kSpan, Clock::duration slow = kSlowPace);

  // True when one more reload at `now` stays within the budget; that reload is then counted.
  bool take(Clock::time_point now);
  // How long to wait before reloading after a crash at `now`: nothing while the budget
  // lasts (the reload is counted), else the slow pace (not counted).
  Clock::duration delay(Clock::time_point now) { return take(now) ? Clock::duration::zero() : slow_; }

  std::size_t limit() const { return limit_; }
  Clock::duration span() const { return span_; }

private:
  std::size_t limit_;
  Clock::duration span_;
  Clock::duration slow_;
  std::deque<Clock::time_point> taken_;  // reloads of the last span, oldest first
};

}  // namespace kavo::platform::gtk
