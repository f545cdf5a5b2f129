/*
 * Checks who a notify reaches: the waiters present at that moment and not later ones, from a
 * coroutine's thread or a plain one. Waits are started on a strand, settle() lets them suspend,
 * then the test notifies and reads the futures under a time limit.
 */
#include "runtime/notifier.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

#include "runtime/runtime_test_support.hpp"

namespace kavo::runtime {
namespace {

using namespace std::chrono_literals;
using testing::run_sync;
using testing::settle;
using testing::wait_ready;

class NotifierTest : public ::testing::Test {
protected:
  // Declared before rt and so destroyed after it: coroutines the runtime still holds never outlive
  // the notifier they refer to.
  Notifier notifier;
  Runtime rt;
};

TEST_F(NotifierTest, WakesEveryCurrentWaiter) {
  auto strand = rt.executor();
  std::vector<std::future<void>> waiters;
  for (int i = 0; i < 3; ++i) waiters.push_back(asio::co_spawn(strand, notifier.notified(), asio::use_future));
  // Without this the notify could come before the three waits have begun, and they would miss it.
  settle(strand);
  notifier.notify_waiters();
  for (auto& w : waiters) wait_ready(w);
}

TEST_F(NotifierTest, LaterWaiterIsNotWokenByAnEarlierNotify) {
  auto strand = rt.executor();
  auto early = asio::co_spawn(strand, notifier.notified_for(20s), asio::use_future);
  settle(strand);
  notifier.notify_waiters();
  EXPECT_TRUE(wait_ready(early));
  // A notify that was remembered would answer true here; false means the full 30 ms passed.
  EXPECT_FALSE(run_sync(rt.executor(), notifier.notified_for(30ms)));
}

TEST_F(NotifierTest, PreparedWaiterSeesANotifyBeforeItWaits) {
  auto wait = notifier.prepare();
  EXPECT_FALSE(wait.notified());
  notifier.notify_waiters();  // between the check and the wait
  EXPECT_TRUE(wait.notified());
  EXPECT_TRUE(run_sync(rt.executor(), wait.wait_for(20s)));

  auto unused = notifier.prepare();  // dropped without waiting
}

TEST_F(NotifierTest, NotifyFromAPlainThread) {
  auto wait = notifier.prepare();
  std::thread notifier_thread([&] { notifier.notify_waiters(); });
  EXPECT_TRUE(run_sync(rt.executor(), wait.wait_for(20s)));
  notifier_thread.join();
}

TEST_F(NotifierTest, TimedOutWaiterIsNotWokenLater) {
  EXPECT_FALSE(run_sync(rt.executor(), notifier.notified_for(10ms)));
  notifier.notify_waiters();  // nobody left to wake
  auto strand = rt.executor();
  auto plain = asio::co_spawn(strand, notifier.notified(), asio::use_future);
  settle(strand);
  notifier.notify_waiters();
  wait_ready(plain);
}

}  // namespace
}  // namespace kavo::runtime
