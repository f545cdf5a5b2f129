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
class Runtime {
public:
  explicit Runtime(RuntimeOptions options = {});
  ~Runtime();  // stop() then join
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  Executor executor();           // for co_spawn / timers / channels
  Executor blocking_executor();  // the blocking pool

  // Stops accepting work, cancels what runs and joins every thread.
  // Safe to call more than once and from any thread except a worker.
  void stop();

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kavo::runtime
