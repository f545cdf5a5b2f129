// FIFO asynchronous mutex for tasks: the lock may be held across co_await.
#pragma once

#include <memory>
#include <optional>

#include "runtime/runtime.hpp"

namespace kavo::runtime {

class AsyncLock;

// Waiters acquire strictly in arrival order; the lock is handed over directly
// to the oldest waiter on release, so a newcomer never overtakes the queue. A
// waiter cancelled while queued (abort, a lost select) leaves the queue without
// acquiring. lock() is for tasks; try_lock() and releasing work on any thread.
// Destroying the mutex while it is held or awaited is allowed: the guard and
// the waiters keep its state alive.
class AsyncMutex {
public:
  AsyncMutex();
  ~AsyncMutex();
  AsyncMutex(const AsyncMutex&) = delete;
  AsyncMutex& operator=(const AsyncMutex&) = delete;

  Task<AsyncLock> lock();
  std::optional<AsyncLock> try_lock();

  struct Core;

private:
  static Task<AsyncLock> lock_impl(std::shared_ptr<Core> core);
  std::shared_ptr<Core> core_;
};

// Holds an AsyncMutex; releases it on destruction (or unlock()). Move-only.
class AsyncLock {
public:
  AsyncLock() = default;
  ~AsyncLock();
  AsyncLock(AsyncLock&& other) noexcept = default;
  AsyncLock& operator=(AsyncLock&& other) noexcept;

  bool owns_lock() const { return core_ != nullptr; }
  void unlock();

private:
  friend class AsyncMutex;
  explicit AsyncLock(std::shared_ptr<AsyncMutex::Core> core) : core_(std::move(core)) {}
  std::shared_ptr<AsyncMutex::Core> core_;
};

}  // namespace kavo::runtime
