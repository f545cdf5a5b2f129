#include "runtime/interval.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "runtime/runtime_test_support.hpp"
#include "runtime/sleep.hpp"

namespace kavo::runtime {
namespace {

using namespace std::chrono_literals;
using testing::run_sync;

SteadyTime at(std::chrono::milliseconds ms) { return SteadyTime(ms); }

TEST(NextDeadline, SkipsMissedTicks) {
  struct Case {
    std::chrono::milliseconds now;
    std::chrono::milliseconds next;
  };
  // start 1000 ms, period 30 ms
  const Case cases[] = {
      {990ms, 1000ms},   // before the start: the start itself
      {1000ms, 1030ms},  // the immediate first tick
      {1001ms, 1030ms},
      {1029ms, 1030ms},
      {1030ms, 1060ms},  // on time
      {1032ms, 1060ms},  // a little late
      {1095ms, 1120ms},  // two periods late: no catch-up, next point of the schedule
      {1000ms + 100 * 30ms + 1ms, 1000ms + 101 * 30ms},
  };
  for (const auto& c : cases)
    EXPECT_EQ(next_deadline(at(1000ms), 30ms, at(c.now)), at(c.next)) << "now " << c.now.count();
  EXPECT_EQ(next_deadline(at(0ms), 0ms, at(5ms)), at(6ms));  // zero period counts as 1 ms
}

Task<std::vector<std::chrono::milliseconds>> tick_late(std::chrono::milliseconds period) {
  const auto t0 = std::chrono::steady_clock::now();
  Interval interval(co_await asio::this_coro::executor, period);
  std::vector<std::chrono::milliseconds> at;
  auto stamp = [&] { at.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)); };
  co_await interval.tick();  // immediate
  stamp();
  co_await interval.tick();  // one period on
  stamp();
  co_await sleep_for(period * 5 + period / 2);  // miss several ticks
  co_await interval.tick();  // the overdue tick, at once
  stamp();
  co_await interval.tick();  // next point of the schedule, not a burst
  stamp();
  co_return at;
}

TEST(Interval, LateConsumerGetsOneTickThenTheSchedule) {
  Runtime rt;
  const auto period = 20ms;
  auto at = run_sync(rt.executor(), tick_late(period));
  ASSERT_EQ(at.size(), 4u);
  // Timers never fire early, so these lower bounds hold on any machine.
  EXPECT_GE(at[1], period);
  EXPECT_GE(at[2], period * 6 + period / 2);
  EXPECT_GE(at[3], period * 7);  // a burst would answer right after at[2]
}

}  // namespace
}  // namespace kavo::runtime
