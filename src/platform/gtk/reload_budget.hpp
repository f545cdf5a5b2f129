// How often a window's page is reloaded after its web process ended abnormally:
// at most `limit` reloads within any `span`, so a page that crashes its process at
// once is not reloaded for ever.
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

  explicit ReloadBudget(std::size_t limit = kLimit, Clock::duration span = kSpan);

  // True when one more reload at `now` stays within the budget; that reload is then counted.
  bool take(Clock::time_point now);

  std::size_t limit() const { return limit_; }
  Clock::duration span() const { return span_; }

private:
  std::size_t limit_;
  Clock::duration span_;
  std::deque<Clock::time_point> taken_;  // reloads of the last span, oldest first
};

}  // namespace kavo::platform::gtk
