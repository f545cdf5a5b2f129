/*
 * Keeps a periodic schedule fixed to its starting time. A tick sleeps until the stored deadline if
 * that is still ahead, then computes the following one from the clock, so a slow consumer does not
 * shift the schedule.
 */
#include "runtime/interval.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace kavo::runtime {

SteadyTime next_deadline(SteadyTime start, std::chrono::nanoseconds period, SteadyTime now) {
  if (period <= std::chrono::nanoseconds::zero()) period = std::chrono::milliseconds(1);
  if (now < start) return start;
  const auto periods_passed = (now - start) / period;  // whole periods since start
  // Strictly after now: with start at 0, a period of 10 ms and now at 25 ms, 2 periods have passed
  // and the result is 30 ms; now at exactly 20 ms also gives 30.
  return start + (periods_passed + 1) * period;
}

struct Interval::Impl {
  Impl(Executor executor, std::chrono::nanoseconds p)
      : timer(std::move(executor)),
        period(p > std::chrono::nanoseconds::zero() ? p : std::chrono::milliseconds(1)),
        start(std::chrono::steady_clock::now()),
        next(start) {}
  asio::steady_timer timer;
  std::chrono::nanoseconds period;
  SteadyTime start;
  SteadyTime next;
};

Interval::Interval(Executor executor, std::chrono::nanoseconds period)
    : impl_(std::make_unique<Impl>(std::move(executor), period)) {}

Interval::~Interval() = default;

Task<void> Interval::tick() {
  Impl& impl = *impl_;
  auto now = std::chrono::steady_clock::now();
  if (now < impl.next) {
    impl.timer.expires_at(impl.next);
    co_await impl.timer.async_wait(asio::use_awaitable);
    now = std::chrono::steady_clock::now();
  }
  // Not reached when the wait throws, so a tick cancelled while sleeping leaves its deadline in
  // place.
  impl.next = next_deadline(impl.start, impl.period, now);
}

}  // namespace kavo::runtime
