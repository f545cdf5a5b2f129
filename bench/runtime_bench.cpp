// Throughput of the runtime's primitives: channel hand-off (task to task and
// from a foreign thread), spawn + join, uncontended async mutex.
#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_future.hpp>

#include <thread>

#include "runtime/async_mutex.hpp"
#include "runtime/channel.hpp"
#include "runtime/runtime.hpp"
#include "runtime/spawn.hpp"

namespace {

using namespace kavo::runtime;

constexpr int kItems = 10000;

// Blocks the calling thread until the task ends and rethrows what the task threw. Call it from the
// benchmark's own thread: on a worker of the same executor it would hold up a thread the task may
// need.
template <class T>
T run_sync(const Executor& executor, Task<T> task) {
  return boost::asio::co_spawn(executor, std::move(task), boost::asio::use_future).get();
}

// The channel handle is taken by value, so the coroutine's frame keeps its own copy after the
// caller's expression has ended.
Task<void> produce(Channel<int> ch, int count) {
  for (int i = 0; i < count; ++i) co_await ch.send(i);
}

Task<long> consume(Channel<int> ch, int count) {
  long sum = 0;
  // The loop stops after `count` receives, so the channel need not be closed. Producer and
  // consumer must be given the same count, or one side is left waiting.
  for (int i = 0; i < count; ++i) {
    auto v = co_await ch.receive();
    sum += v.value_or(0);
  }
  co_return sum;
}

void BM_ChannelTaskToTask(benchmark::State& state) {
  Runtime rt;
  // The capacity sets how often the producer must wait: with 1 it can be at most one item ahead of
  // the buffer, with 256 it can run on in bursts.
  const auto capacity = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    Channel<int> ch(rt.executor(), capacity);
    auto producer = spawn(rt.executor(), produce(ch, kItems));
    benchmark::DoNotOptimize(run_sync(rt.executor(), consume(ch, kItems)));
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_ChannelTaskToTask)->Arg(1)->Arg(64)->Arg(256)->UseRealTime();

void BM_ChannelTrySendFromThread(benchmark::State& state) {
  Runtime rt;
  for (auto _ : state) {
    Channel<int> ch(rt.executor(), 256);
    // The thread stands outside the runtime and cannot co_await, so it retries a full channel
    // until the consumer has made room. No item is dropped, which the consumer's fixed count
    // relies on.
    std::thread audio([ch] {
      for (int i = 0; i < kItems; ++i)
        while (!ch.try_send(i)) std::this_thread::yield();
    });
    benchmark::DoNotOptimize(run_sync(rt.executor(), consume(ch, kItems)));
    audio.join();
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_ChannelTrySendFromThread)->UseRealTime();

Task<int> one() { co_return 1; }

Task<int> spawn_and_join(int count) {
  const auto ex = co_await boost::asio::this_coro::executor;
  int sum = 0;
  for (int i = 0; i < count; ++i) {
    // Each task is joined before the next is spawned, so this measures 1000 round trips in
    // sequence, not 1000 tasks running side by side.
    auto handle = spawn(ex, one());
    auto r = co_await handle.join();
    sum += r.value_or(0);
  }
  co_return sum;
}

void BM_SpawnJoin(benchmark::State& state) {
  Runtime rt;
  constexpr int kTasks = 1000;
  for (auto _ : state) benchmark::DoNotOptimize(run_sync(rt.executor(), spawn_and_join(kTasks)));
  state.SetItemsProcessed(state.iterations() * kTasks);
}
BENCHMARK(BM_SpawnJoin)->UseRealTime();

Task<int> lock_unlock(AsyncMutex& m, int count) {
  int n = 0;
  for (int i = 0; i < count; ++i) {
    // The guard is released at the end of each pass, so the next lock finds the mutex free.
    auto guard = co_await m.lock();
    ++n;
  }
  co_return n;
}

void BM_AsyncMutexUncontended(benchmark::State& state) {
  Runtime rt;
  AsyncMutex m;
  for (auto _ : state) benchmark::DoNotOptimize(run_sync(rt.executor(), lock_unlock(m, kItems)));
  state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_AsyncMutexUncontended)->UseRealTime();

}  // namespace
