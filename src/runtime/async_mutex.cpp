#include "runtime/async_mutex.hpp"

#include <mutex>

#include "runtime/waiter.hpp"

namespace kavo::runtime {

struct AsyncMutex::Core : WaitCore {
  bool locked = false;
  WaitList waiters;

  // Under the mutex: hand the lock to the oldest waiter, or free it.
  void release(Wakeups& wk) {
    if (!waiters.wake_one(0, wk)) locked = false;
  }
};

namespace {

void abandon_grant(WaitCore& core, int, Wakeups& wk) { static_cast<AsyncMutex::Core&>(core).release(wk); }

}  // namespace

AsyncMutex::AsyncMutex() : core_(std::make_shared<Core>()) {}

AsyncMutex::~AsyncMutex() = default;

Task<AsyncLock> AsyncMutex::lock() { return lock_impl(core_); }

Task<AsyncLock> AsyncMutex::lock_impl(std::shared_ptr<Core> core) {
  WaitTicket ticket;
  {
    std::lock_guard lock(core->mutex);
    if (!core->locked)
      core->locked = true;
    else
      ticket = core->waiters.push(core, &abandon_grant);
  }
  if (ticket) {
    co_await ticket.wait();  // a cancelled wait throws; a late grant is passed on
    std::lock_guard lock(core->mutex);
    ticket.take();  // the lock was handed to us
  }
  co_return AsyncLock(std::move(core));
}

std::optional<AsyncLock> AsyncMutex::try_lock() {
  std::lock_guard lock(core_->mutex);
  if (core_->locked) return std::nullopt;
  core_->locked = true;
  return AsyncLock(core_);
}

AsyncLock::~AsyncLock() { unlock(); }

AsyncLock& AsyncLock::operator=(AsyncLock&& other) noexcept {
  if (this != &other) {
    unlock();
    core_ = std::move(other.core_);
  }
  return *this;
}

void AsyncLock::unlock() {
  if (!core_) return;
  auto core = std::move(core_);
  Wakeups wakeups;
  std::lock_guard lock(core->mutex);
  core->release(wakeups);
}

}  // namespace kavo::runtime
