// The shared asynchronous runtime: worker threads running C++20 coroutines on
// Boost.Asio, plus a pool for blocking work.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <memory>

namespace kavo::runtime {

namespace asio = boost::asio;
using Executor = asio::any_io_executor;
template <class T = void>
using Task = asio::awaitable<T>;

struct RuntimeOptions {
  std::size_t worker_threads = 2;
  std::size_t blocking_threads = 4;
};

// Owns the worker threads and the blocking pool. Thread-safe.
// Timers and intervals made on its executors must not outlive it; channels,
// mutexes, notifiers and join handles may (plain threads can still use them).
class Runtime {
public:
  explicit Runtime(RuntimeOptions options = {});
  ~Runtime();  // stop() then join
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // For co_spawn / timers / channels. Each call answers a new strand over the
  // worker threads, so a coroutine spawned on it never runs on two threads at
  // once (Asio's cancellation slots need that).
  Executor executor();
  Executor blocking_executor();  // the blocking pool

  // Stops accepting work, cancels what runs and joins every thread: tasks that
  // are still pending never resume and their frames (with what they own) are
  // destroyed before stop() returns; a running blocking job is waited for.
  // Safe to call more than once and from any thread except a worker (from a
  // worker it only requests the stop; the join happens in a later call from
  // another thread or in the destructor).
  void stop();

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kavo::runtime
