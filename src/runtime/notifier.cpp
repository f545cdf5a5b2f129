/*
 * Keeps a list of waiters behind a mutex in a shared core. A wait registers its ticket first and
 * suspends later; notifying empties the list and marks those tickets woken, even ones not yet
 * awaited. A registered wait holds the core too, so it can outlast the Notifier.
 */
#include "runtime/notifier.hpp"

#include <mutex>

namespace kavo::runtime {

struct Notifier::Core : WaitCore {
  WaitList waiters;
};

Notifier::Notifier() : core_(std::make_shared<Core>()) {}

Notifier::~Notifier() = default;

void Notifier::notify_waiters() {
  // Declared before the lock so that it is destroyed after the unlock; its destructor posts the
  // resumptions.
  Wakeups wakeups;
  std::lock_guard lock(core_->mutex);
  core_->waiters.wake_all(0, wakeups);
}

NotifyWait Notifier::prepare() {
  std::lock_guard lock(core_->mutex);
  auto ticket = core_->waiters.push(core_);
  return NotifyWait(core_, std::move(ticket));
}

// Not a coroutine, so prepare() registers at the call, before the returned task is first awaited.
Task<void> Notifier::notified() { return NotifyWait::wait_impl(prepare()); }

Task<bool> Notifier::notified_for(std::chrono::milliseconds timeout) {
  return NotifyWait::wait_for_impl(prepare(), timeout);
}

// The wait owns the ticket, so the NotifyWait object may go away meanwhile.
Task<void> NotifyWait::wait() { return wait_impl(std::move(*this)); }

Task<bool> NotifyWait::wait_for(std::chrono::milliseconds timeout) {
  return wait_for_impl(std::move(*this), timeout);
}

bool NotifyWait::notified() const {
  if (!core_) return false;
  std::lock_guard lock(core_->mutex);
  return ticket_.woken();
}

Task<void> NotifyWait::wait_impl(NotifyWait self) {
  if (!self.core_) co_return;
  co_await self.ticket_.wait();
}

Task<bool> NotifyWait::wait_for_impl(NotifyWait self, std::chrono::milliseconds timeout) {
  if (!self.core_) co_return false;
  co_return co_await self.ticket_.wait_for(timeout);
}

}  // namespace kavo::runtime
