#include "runtime/serial_queues.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <atomic>
#include <future>
#include <mutex>
#include <vector>

#include "runtime/runtime_test_support.hpp"

namespace kavo::runtime {
namespace {

using testing::settle;
using testing::wait_ready;

// Jobs of one key run one at a time, in order, while waiting jobs hold no pool thread:
// with two pool threads, one busy key and a hundred jobs queued behind it, another
// key's job still runs.
TEST(SerialQueues, OneKeyWaitsWithoutThreadsAndInOrderWhileOtherKeysGoOn) {
  Runtime rt({.worker_threads = 2, .blocking_threads = 2});
  SerialQueues queues(rt.blocking_executor());
  std::promise<void> release;
  auto held = release.get_future().share();
  std::mutex mutex;
  std::vector<int> order;
  std::atomic<int> running{0};
  std::atomic<int> most{0};

  const auto job = [&](int i) {
    return [&, i] {
      const int now = running.fetch_add(1) + 1;
      for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
      }
      if (i == 0) held.wait();
      {
        std::lock_guard lock(mutex);
        order.push_back(i);
      }
      running.fetch_sub(1);
      return i;
    };
  };
  // Queued from one strand, one after the other, so their order is the queue's.
  auto strand = rt.executor();
  std::vector<std::future<std::expected<int, std::string>>> busy;
  for (int i = 0; i < 100; ++i) {
    busy.push_back(asio::co_spawn(strand, queues.run("busy", job(i)), asio::use_future));
    settle(strand);
  }
  auto other = asio::co_spawn(rt.executor(), queues.run("other", [] { return 7; }), asio::use_future);
  EXPECT_EQ(wait_ready(other), 7) << "a job of another key waited for the busy one";
  EXPECT_EQ(queues.busy_keys(), 1u);

  release.set_value();
  for (int i = 0; i < 100; ++i) EXPECT_EQ(wait_ready(busy[i]), i);
  std::vector<int> expected(100);
  for (int i = 0; i < 100; ++i) expected[i] = i;
  EXPECT_EQ(order, expected);
  EXPECT_EQ(most.load(), 1) << "two jobs of one key ran at once";
  EXPECT_EQ(queues.busy_keys(), 0u) << "an idle key is forgotten";
}

}  // namespace
}  // namespace kavo::runtime
