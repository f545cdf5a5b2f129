#include "platform/gtk/reload_budget.hpp"

namespace kavo::platform::gtk {

ReloadBudget::ReloadBudget(std::size_t limit, Clock::duration span, Clock::duration slow)
    : limit_(limit), span_(span), slow_(slow) {}

bool ReloadBudget::take(Clock::time_point now) {
  while (!taken_.empty() && now - taken_.front() >= span_) taken_.pop_front();
  if (taken_.size() >= limit_) return false;
  taken_.push_back(now);
  return true;
}

}  // namespace kavo::platform::gtk
