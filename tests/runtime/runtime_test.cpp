/*
 * Checks where a runtime runs its work and what stop() does to tasks that are still waiting, to a
 * worker that calls it, and to work spawned afterwards. Tasks carry a shared_ptr token in their
 * coroutine frame while the test keeps a weak_ptr, so an expired weak_ptr proves that the frame
 * was destroyed.
 */
#include "runtime/runtime.hpp"

#include <gtest/gtest.h>

#include <boost/asio/post.hpp>

#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "runtime/async_mutex.hpp"
#include "runtime/channel.hpp"
#include "runtime/notifier.hpp"
#include "runtime/runtime_test_support.hpp"
#include "runtime/sleep.hpp"
#include "runtime/spawn.hpp"

namespace kavo::runtime {
namespace {

using namespace std::chrono_literals;
using testing::run_sync;

Task<std::thread::id> thread_of() { co_return std::this_thread::get_id(); }

TEST(Runtime, RunsTasksOnWorkersAndBlockingJobsOnThePool) {
  Runtime rt({.worker_threads = 2, .blocking_threads = 1});
  EXPECT_NE(run_sync(rt.executor(), thread_of()), std::this_thread::get_id());
  std::promise<std::thread::id> pool_thread;
  asio::post(rt.blocking_executor(), [&] { pool_thread.set_value(std::this_thread::get_id()); });
  auto f = pool_thread.get_future();
  EXPECT_NE(testing::wait_ready(f), std::this_thread::get_id());
}

struct Waits {
  Channel<int> channel;
  AsyncMutex mutex;
  Notifier notifier;
};

// The token parameter lives in the coroutine frame until that is destroyed. The send tells the
// test that the task has started and is about to wait.
Task<void> hold_and_wait(std::shared_ptr<int> token, Channel<int> started, Task<void> wait) {
  co_await started.send(*token);
  co_await std::move(wait);
}

Task<void> receive_one(Channel<int> ch) { co_await ch.receive(); }
Task<void> lock_it(AsyncMutex& m) { auto g = co_await m.lock(); }

TEST(Runtime, StopJoinsAndDestroysPendingTasks) {
  auto rt = std::make_unique<Runtime>();
  Waits waits{Channel<int>(rt->executor(), 1), {}, {}};
  // Taken up front so that lock_it() finds the mutex locked and has to wait.
  auto held = waits.mutex.try_lock();
  Channel<int> started(rt->executor(), Channel<int>::kUnbounded);

  std::vector<Task<void>> pending;
  pending.push_back(sleep_for(1h));
  pending.push_back(receive_one(waits.channel));
  pending.push_back(lock_it(waits.mutex));
  pending.push_back(waits.notifier.notified());

  std::vector<std::weak_ptr<int>> tokens;
  std::vector<JoinHandle<void>> handles;
  for (auto& wait : pending) {
    // The local reference ends with each iteration, which leaves the task's frame as the only
    // owner.
    auto token = std::make_shared<int>(1);
    tokens.push_back(token);
    handles.push_back(spawn(rt->executor(), hold_and_wait(token, started, std::move(wait))));
  }
  // One receive for each task; moving the tasks out of pending did not change its size.
  for (std::size_t i = 0; i < pending.size(); ++i) ASSERT_TRUE(run_sync(rt->executor(), started.receive()));

  std::thread([&] { rt->stop(); }).join();  // from a plain thread
  rt->stop();                               // again: nothing left to do
  for (auto& t : tokens) EXPECT_TRUE(t.expired());
  for (auto& h : handles) EXPECT_TRUE(h.is_finished());

  // The primitives stay usable from plain threads, also once the runtime is gone.
  rt.reset();
  // The capacity is 1, so the value fits without a receiver, and the destroyed receive_one() must
  // not have taken it.
  EXPECT_TRUE(waits.channel.try_send(1));
  EXPECT_EQ(waits.channel.try_receive(), 1);
  waits.notifier.notify_waiters();
  held.reset();
  EXPECT_TRUE(waits.mutex.try_lock().has_value());
}

// A worker cannot join itself, so stop() has to return here. The one-hour sleep keeps the task
// unfinished unless the stop really ends it.
Task<void> stop_from_inside(Runtime& rt) {
  rt.stop();
  co_await sleep_for(1h);
}

TEST(Runtime, StopFromAWorkerOnlyRequestsIt) {
  Runtime rt;
  auto handle = spawn(rt.executor(), stop_from_inside(rt));
  rt.stop();  // joins, whichever of the two stop() calls came first
  EXPECT_TRUE(handle.is_finished());
}

Task<void> set_flag(std::shared_ptr<int> /*token*/, bool& ran) {
  ran = true;
  co_return;
}

TEST(Runtime, WorkSpawnedAfterStopNeverRuns) {
  auto token = std::make_shared<int>(1);
  std::weak_ptr<int> watch = token;
  bool ran = false;
  {
    Runtime rt;
    rt.stop();
    auto handle = spawn(rt.executor(), set_flag(std::move(token), ran));
    // The stopped runtime still holds the task, neither run nor destroyed, so the token is checked
    // only after the scope has ended.
    EXPECT_FALSE(handle.is_finished());
  }
  EXPECT_FALSE(ran);
  EXPECT_TRUE(watch.expired());  // dropped with the runtime
}

}  // namespace
}  // namespace kavo::runtime
