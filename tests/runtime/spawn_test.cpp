/*
 * Checks spawn(), JoinHandle and run_blocking(): how values, exceptions, aborts and timeouts reach
 * whoever joins. A test spawns a task, often waits for a signal that it has started, acts on the
 * handle, and then joins through join_of() and run_sync() from its own thread. Failures come back
 * as error strings in a std::expected, so the tests compare exact texts. As in the runtime tests,
 * an expired weak_ptr shows that a task's frame is gone.
 */
#include "runtime/spawn.hpp"

#include <gtest/gtest.h>

#include <boost/asio/thread_pool.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/system/system_error.hpp>

#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "runtime/async_mutex.hpp"
#include "runtime/channel.hpp"
#include "runtime/notifier.hpp"
#include "runtime/runtime_test_support.hpp"
#include "runtime/sleep.hpp"

namespace kavo::runtime {
namespace {

using namespace std::chrono_literals;
using testing::run_sync;

class SpawnTest : public ::testing::Test {
protected:
  Runtime rt;
};

// The short sleep makes the task suspend once, so its value comes from a resumed coroutine and not
// from its first run.
Task<int> add_later(int a, int b) {
  co_await sleep_for(1ms);
  co_return a + b;
}

// The result is move-only, so joining has to move it out of the task's state.
Task<std::unique_ptr<std::string>> make_text() {
  co_await sleep_for(1ms);
  co_return std::make_unique<std::string>("moved");
}

Task<void> touch(std::shared_ptr<int> counter) {
  co_await sleep_for(1ms);
  ++*counter;
}

// Wraps join() in a Task that run_sync() can drive. The handle is taken by value, so the coroutine
// keeps its own copy while the caller's stays usable, for instance for is_finished() or a second
// join.
template <class T>
Task<std::expected<T, std::string>> join_of(JoinHandle<T> handle) {
  co_return co_await handle.join();
}

TEST_F(SpawnTest, JoinAnswersTheTaskValue) {
  auto sum = spawn(rt.executor(), add_later(2, 3));
  auto text = spawn(rt.executor(), make_text());
  auto counter = std::make_shared<int>(0);
  auto done = spawn(rt.executor(), touch(counter));

  EXPECT_EQ(run_sync(rt.executor(), join_of(sum)), 5);
  auto t = run_sync(rt.executor(), join_of(text));
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(**t, "moved");
  EXPECT_TRUE(run_sync(rt.executor(), join_of(done)).has_value());
  EXPECT_EQ(*counter, 1);
  EXPECT_TRUE(sum.is_finished());
}

// Both throwers used below throw, so the return only serves to give the task a value type.
Task<int> throw_later(std::function<void()> thrower) {
  co_await sleep_for(1ms);
  thrower();
  co_return 0;
}

TEST_F(SpawnTest, ThrowingTaskJoinsAsPanicked) {
  struct Case {
    const char* name;
    std::function<void()> thrower;
    std::string expected;
  };
  // An exception derived from std::exception adds its what() text after the prefix; the thrown int
  // 42 has no text and becomes "unknown error".
  const Case cases[] = {
      {"std exception", [] { throw std::runtime_error("disk gone"); }, "task panicked: disk gone"},
      {"other", [] { throw 42; }, "task panicked: unknown error"},
  };
  for (const auto& c : cases) {
    auto handle = spawn(rt.executor(), throw_later(c.thrower));
    auto result = run_sync(rt.executor(), join_of(handle));
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error(), c.expected) << c.name;
  }
}

TEST_F(SpawnTest, JoinTwiceAndAbortAfterFinish) {
  auto handle = spawn(rt.executor(), add_later(1, 1));
  EXPECT_EQ(run_sync(rt.executor(), join_of(handle)), 2);
  handle.abort();  // finished: no effect
  // The first join took the value 2, so this one gets an error. Its text also shows that the late
  // abort did not turn the finished task into an aborted one.
  auto again = run_sync(rt.executor(), join_of(handle));
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error(), "task already joined");
  // A default-constructed handle refers to no task; joining it answers an error at once and does
  // not wait.
  EXPECT_EQ(run_sync(rt.executor(), join_of(JoinHandle<int>())).error(), "no task");
}

// What an aborted task was waiting on, and what must hold afterwards.
struct Pending {
  Runtime& rt;
  Channel<int> channel;
  AsyncMutex mutex;
  Notifier notifier;
  // Held by the mutex case so that the task's own lock() must queue; its check releases it.
  std::optional<AsyncLock> held;
  JoinHandle<void> other;
};

// The wait is made by a function called inside the task, so its setup, such as taking the lock or
// spawning the other task, happens only after the started signal was sent.
Task<void> wait_holding(std::shared_ptr<int> token, Channel<int> started, std::function<Task<void>()> wait) {
  co_await started.send(*token);
  co_await wait();
}

Task<void> forever(Channel<int> ch) { co_await ch.receive(); }

TEST_F(SpawnTest, AbortCancelsThePendingWaitAndDestroysTheFrame) {
  struct Case {
    const char* name;
    // Builds what the task blocks on; check then looks at the same Pending once the abort has been
    // joined.
    std::function<Task<void>(Pending&)> wait;
    std::function<void(Pending&)> check;
  };
  const Case cases[] = {
      {"timer", [](Pending&) { return sleep_for(1h); }, [](Pending&) {}},
      {"channel receive",
       [](Pending& p) { return [](Channel<int> ch) -> Task<void> { co_await ch.receive(); }(p.channel); },
       [](Pending& p) {
         // The cancelled receive took nothing.
         EXPECT_TRUE(p.channel.try_send(7));
         EXPECT_EQ(p.channel.try_receive(), 7);
       }},
      {"mutex lock",
       [](Pending& p) {
         p.held = p.mutex.try_lock();
         // The mutex is a parameter and not a capture: parameters are kept in the coroutine frame,
         // while captures would live in the lambda object, a temporary already gone when the task
         // body runs.
         return [](AsyncMutex& m) -> Task<void> { auto g = co_await m.lock(); }(p.mutex);
       },
       [](Pending& p) {
         p.held.reset();
         EXPECT_TRUE(p.mutex.try_lock().has_value());  // the waiter left the queue
       }},
      {"sleep holding the mutex",
       [](Pending& p) {
         // Here the mutex is free, so the task owns the guard while it sleeps, and only destroying
         // its frame can unlock it.
         return [](AsyncMutex& m) -> Task<void> {
           auto g = co_await m.lock();
           co_await sleep_for(1h);
         }(p.mutex);
       },
       [](Pending& p) { EXPECT_TRUE(p.mutex.try_lock().has_value()); }},  // released by the unwinding
      {"notifier", [](Pending& p) { return p.notifier.notified(); }, [](Pending&) {}},
      {"join",
       [](Pending& p) {
         // Nothing is sent on this channel, so the other task stays pending for as long as the
         // case needs it.
         p.other = spawn(p.rt.executor(), forever(p.channel));
         return [](JoinHandle<void> h) -> Task<void> { co_await h.join(); }(p.other);
       },
       [](Pending& p) {
         EXPECT_FALSE(p.other.is_finished());  // joining was cancelled, not the joined task
         p.other.abort();
       }},
  };
  for (const auto& c : cases) {
    // Built anew for each case, so a lock or value left by one cannot affect the next.
    Pending pending{rt, Channel<int>(rt.executor(), 4), {}, {}, {}, {}};
    Channel<int> started(rt.executor(), 1);
    auto token = std::make_shared<int>(1);
    std::weak_ptr<int> watch = token;
    // The token is moved in, which leaves the task as its only owner. The lambda refers to c and
    // pending, which stay alive because the join below comes before the end of the iteration.
    auto handle = spawn(rt.executor(), wait_holding(std::move(token), started, [&] { return c.wait(pending); }));
    EXPECT_EQ(run_sync(rt.executor(), started.receive()), 1) << c.name;

    handle.abort();
    auto result = run_sync(rt.executor(), join_of(handle));
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error(), "task aborted") << c.name;
    // Checked right after the join: the frame must already be destroyed when the join answers.
    EXPECT_TRUE(watch.expired()) << c.name;
    c.check(pending);
  }
}

Task<void> block_on(Runtime& rt, std::shared_future<void> gate, std::shared_ptr<int> token) {
  // The job has its own copy of gate because it may still be waiting on it after an abort has
  // destroyed this frame.
  auto job = [gate] { gate.wait(); };  // named: see run_blocking
  co_await run_blocking(rt, std::move(job));
  ++*token;
}

TEST_F(SpawnTest, AbortDoesNotWaitForABlockingJob) {
  std::promise<void> release;
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> watch = token;
  auto handle = spawn(rt.executor(), block_on(rt, release.get_future().share(), std::move(token)));
  handle.abort();
  // The gate is still closed here. If the abort waited for the job, run_sync() would reach its
  // time limit and throw.
  EXPECT_EQ(run_sync(rt.executor(), join_of(handle)).error(), "task aborted");
  EXPECT_TRUE(watch.expired());
  release.set_value();  // the job ends on its own; nobody is resumed
}

Task<int> catch_and_go_on() {
  try {
    co_await sleep_for(1h);
  } catch (const boost::system::system_error&) {
  }
  // If the abort counted only once, this would sleep on and the join would not answer "task
  // aborted".
  co_await sleep_for(1h);  // still cancelled: throws again
  co_return 1;
}

TEST_F(SpawnTest, TaskThatSwallowsTheAbortIsStillCancelled) {
  auto handle = spawn(rt.executor(), catch_and_go_on());
  handle.abort();
  EXPECT_EQ(run_sync(rt.executor(), join_of(handle)).error(), "task aborted");
}

Task<int> double_next(Channel<int> gate) {
  auto v = co_await gate.receive();
  co_return *v * 2;
}

// The outer optional is empty when the time runs out; otherwise it holds the task's own result or
// error.
Task<std::optional<std::expected<int, std::string>>> join_within(JoinHandle<int> h, std::chrono::milliseconds t) {
  co_return co_await h.join_with_timeout(t);
}

TEST_F(SpawnTest, JoinWithTimeoutTimesOutAndTheTaskGoesOn) {
  Channel<int> gate(rt.executor(), 1);
  auto handle = spawn(rt.executor(), double_next(gate));
  // The gate is empty, so the task cannot finish within 20 ms. The timed-out join must leave the
  // result unclaimed, or the second join could not get 21 * 2 = 42.
  EXPECT_FALSE(run_sync(rt.executor(), join_within(handle, 20ms)).has_value());
  EXPECT_FALSE(handle.is_finished());

  ASSERT_TRUE(gate.try_send(21));
  auto result = run_sync(rt.executor(), join_within(handle, 20s));
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(**result, 42);
}

Task<void> relay(Channel<int> in, Channel<int> out) {
  auto v = co_await in.receive();
  co_await out.send(*v + 1);
}

TEST_F(SpawnTest, DroppedHandleDetaches) {
  Channel<int> in(rt.executor(), 1), out(rt.executor(), 1);
  { auto dropped = spawn(rt.executor(), relay(in, out)); }
  ASSERT_TRUE(in.try_send(1));
  // The 1 sent in comes out as 2, so dropping the handle did not cancel the task.
  EXPECT_EQ(run_sync(rt.executor(), out.receive()), 2);
}

TEST_F(SpawnTest, SpawnAndAbortFromPlainThreads) {
  JoinHandle<void> handle;
  // Each thread is joined before the next step, which orders the accesses to handle without a
  // lock.
  std::thread([&] { handle = spawn(rt.executor(), sleep_for(1h)); }).join();
  std::thread([&] { handle.abort(); }).join();
  EXPECT_EQ(run_sync(rt.executor(), join_of(handle)).error(), "task aborted");
  EXPECT_TRUE(handle.is_finished());
}

Task<bool> resumes_on_caller(Runtime& rt) {
  auto ex = co_await asio::this_coro::executor;
  // target() gives null if the executor wraps another type, hence the null check below.
  const auto* strand = ex.target<asio::strand<asio::io_context::executor_type>>();
  const auto caller = std::this_thread::get_id();
  auto job = [] { return std::this_thread::get_id(); };
  auto job_thread = co_await run_blocking(rt, std::move(job));
  // Tests for the strand and not for the caller's thread id, as a strand may resume its work on
  // any worker.
  co_return job_thread.has_value() && *job_thread != caller && strand && strand->running_in_this_thread();
}

Task<std::expected<int, std::string>> blocking_value(Runtime& rt, std::function<int()> f) {
  co_return co_await run_blocking(rt, std::move(f));
}

TEST_F(SpawnTest, RunBlockingRunsOnThePoolAndResumesOnTheCaller) {
  EXPECT_TRUE(run_sync(rt.executor(), resumes_on_caller(rt)));
  EXPECT_EQ(run_sync(rt.executor(), blocking_value(rt, [] { return 7; })), 7);
  // The explicit int is needed: a lambda that only throws would return void and not convert to
  // std::function<int()>.
  auto failed = run_sync(rt.executor(), blocking_value(rt, []() -> int { throw std::runtime_error("no device"); }));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "task panicked: no device");
}

// Code that holds only an executor (a feature's Deps) reaches a pool of its own choosing.
Task<bool> blocks_on(Executor pool, std::thread::id pool_thread) {
  auto job = [] { return std::this_thread::get_id(); };
  auto ran_on = co_await run_blocking(std::move(pool), std::move(job));
  co_return ran_on.has_value() && *ran_on == pool_thread;
}

TEST_F(SpawnTest, RunBlockingOverAHandedInExecutorUsesThatPool) {
  // With a single thread, the id recorded by the first job identifies the thread that must run the
  // later one.
  asio::thread_pool pool(1);
  std::promise<std::thread::id> id;
  asio::post(pool, [&] { id.set_value(std::this_thread::get_id()); });
  const auto pool_thread = id.get_future().get();
  EXPECT_TRUE(run_sync(rt.executor(), blocks_on(pool.get_executor(), pool_thread)));
  pool.join();
}

}  // namespace
}  // namespace kavo::runtime
