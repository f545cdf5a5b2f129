#include "runtime/async_mutex.hpp"

#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "runtime/runtime_test_support.hpp"
#include "runtime/sleep.hpp"
#include "runtime/spawn.hpp"

namespace kavo::runtime {
namespace {

using namespace std::chrono_literals;
using namespace boost::asio::experimental::awaitable_operators;
using testing::run_sync;
using testing::settle;
using testing::wait_ready;

class AsyncMutexTest : public ::testing::Test {
public:
  AsyncMutex mutex;
  std::mutex order_mutex;
  std::vector<int> order;
  Runtime rt;  // last: stopped before what its tasks use

  void record(int i) {
    std::lock_guard lock(order_mutex);
    order.push_back(i);
  }
};

Task<void> hammer(AsyncMutex& m, std::atomic<int>& inside, int& total, std::atomic<bool>& overlap) {
  for (int i = 0; i < 50; ++i) {
    auto guard = co_await m.lock();
    if (inside.fetch_add(1) != 0) overlap = true;
    const int seen = total;
    co_await sleep_for(0ms);  // held across a suspension
    total = seen + 1;
    inside.fetch_sub(1);
  }
}

TEST_F(AsyncMutexTest, ExcludesAcrossSuspensions) {
  std::atomic<int> inside{0};
  std::atomic<bool> overlap{false};
  int total = 0;
  std::vector<JoinHandle<void>> tasks;
  for (int i = 0; i < 8; ++i) tasks.push_back(spawn(rt.executor(), hammer(mutex, inside, total, overlap)));
  for (auto& t : tasks) ASSERT_TRUE(run_sync(rt.executor(), t.join()).has_value());
  EXPECT_FALSE(overlap);
  EXPECT_EQ(total, 8 * 50);
}

TEST_F(AsyncMutexTest, TryLockFailsWhileHeld) {
  auto held = mutex.try_lock();
  ASSERT_TRUE(held.has_value());
  EXPECT_FALSE(mutex.try_lock().has_value());
  held->unlock();
  EXPECT_FALSE(held->owns_lock());
  auto again = run_sync(rt.executor(), mutex.lock());
  EXPECT_TRUE(again.owns_lock());
  EXPECT_FALSE(mutex.try_lock().has_value());
}

Task<void> take_in_turn(AsyncMutexTest* t, int i) {
  auto guard = co_await t->mutex.lock();
  t->record(i);
  co_await sleep_for(0ms);
}

TEST_F(AsyncMutexTest, WaitersAcquireInArrivalOrder) {
  auto held = mutex.try_lock();
  auto strand = rt.executor();
  std::vector<std::future<void>> waiters;
  for (int i = 0; i < 12; ++i) waiters.push_back(asio::co_spawn(strand, take_in_turn(this, i), asio::use_future));
  settle(strand);
  std::thread([&] { held.reset(); }).join();  // released from a plain thread
  for (auto& w : waiters) wait_ready(w);
  std::vector<int> expected;
  for (int i = 0; i < 12; ++i) expected.push_back(i);
  EXPECT_EQ(order, expected);
}

Task<void> lock_or_give_up(AsyncMutexTest* t, int i) {
  auto r = co_await (t->mutex.lock() || sleep_for(10ms));
  if (r.index() == 0) t->record(i);
}

TEST_F(AsyncMutexTest, CancelledWaiterLeavesTheQueue) {
  enum class How { Select, Signal };
  for (How how : {How::Select, How::Signal}) {
    order.clear();
    auto held = mutex.try_lock();
    ASSERT_TRUE(held.has_value());
    auto strand = rt.executor();
    asio::cancellation_signal signal;
    auto first = asio::co_spawn(strand, take_in_turn(this, 0), asio::use_future);
    auto cancelled = how == How::Select
                         ? asio::co_spawn(strand, lock_or_give_up(this, 1), asio::use_future)
                         : asio::co_spawn(strand, take_in_turn(this, 1),
                                          asio::bind_cancellation_slot(signal.slot(), asio::use_future));
    auto last = asio::co_spawn(strand, take_in_turn(this, 2), asio::use_future);
    settle(strand);
    if (how == How::Signal) {
      asio::post(strand, [&] { signal.emit(asio::cancellation_type::terminal); });
      EXPECT_THROW(wait_ready(cancelled), boost::system::system_error);
    } else {
      wait_ready(cancelled);  // gave up while the lock was held
    }
    held.reset();
    wait_ready(first);
    wait_ready(last);
    EXPECT_EQ(order, (std::vector<int>{0, 2}));
    EXPECT_TRUE(mutex.try_lock().has_value());
  }
}

TEST_F(AsyncMutexTest, WaiterCancelledAfterTheHandoverPassesTheLockOn) {
  auto held = mutex.try_lock();
  auto strand = rt.executor();
  asio::cancellation_signal signal;
  auto cancelled = asio::co_spawn(strand, take_in_turn(this, 0),
                                  asio::bind_cancellation_slot(signal.slot(), asio::use_future));
  auto next = asio::co_spawn(strand, take_in_turn(this, 1), asio::use_future);
  settle(strand);
  asio::post(strand, [&] {  // on the waiters' strand: handed the lock, then cancelled before resuming
    held.reset();
    signal.emit(asio::cancellation_type::terminal);
  });
  EXPECT_THROW(wait_ready(cancelled), boost::system::system_error);
  wait_ready(next);
  EXPECT_EQ(order, (std::vector<int>{1}));
  EXPECT_TRUE(mutex.try_lock().has_value());
}

}  // namespace
}  // namespace kavo::runtime
