// Helpers for driving runtime tasks from a test's own thread.
#pragma once

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <future>
#include <stdexcept>

#include "runtime/runtime.hpp"

namespace kavo::runtime::testing {

// Generous: never a speed check. Under ThreadSanitizer a select loop that races a timer runs
// 50-70 times slower (up to 19 s measured against 0.3 s), so sanitized builds wait longer.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
inline constexpr std::chrono::seconds kLimit{90};
#else
inline constexpr std::chrono::seconds kLimit{20};
#endif

// Runs `task` on `executor` and waits for its result.
template <class T>
T run_sync(const Executor& executor, Task<T> task) {
  auto future = asio::co_spawn(executor, std::move(task), asio::use_future);
  if (future.wait_for(kLimit) != std::future_status::ready) throw std::runtime_error("task did not finish");
  return future.get();
}

inline Task<void> nothing() { co_return; }

// Returns once everything already queued on the strand `executor` has run up
// to its first suspension (the strand runs its work in order).
inline void settle(const Executor& strand) { run_sync(strand, nothing()); }

template <class T>
T wait_ready(std::future<T>& future) {
  if (future.wait_for(kLimit) != std::future_status::ready) throw std::runtime_error("task did not finish");
  return future.get();
}

}  // namespace kavo::runtime::testing
