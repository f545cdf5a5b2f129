// Wakes every task currently waiting for a change.
//
// notify_waiters() wakes the waiters registered at that moment and stores
// nothing: a task that starts waiting afterwards waits for the next notify.
// To avoid missing a change made between checking a condition and waiting,
// register first, then check, then wait:
//
//   auto wait = notifier.prepare();         // from here on a notify counts
//   if (condition_holds()) co_return ...;   // checked after registering
//   bool notified = co_await wait.wait_for(10s);
//
// The condition itself is guarded by the caller's own lock; the notifier only
// carries the wake-up.
#pragma once

#include <chrono>
#include <memory>

#include "runtime/runtime.hpp"
#include "runtime/waiter.hpp"

namespace kavo::runtime {

class NotifyWait;

class Notifier {
public:
  Notifier();
  ~Notifier();
  Notifier(const Notifier&) = delete;
  Notifier& operator=(const Notifier&) = delete;

  // Any thread.
  void notify_waiters();

  // Registers a waiter now; wait on it later (once).
  NotifyWait prepare();

  // prepare() and wait at once.
  Task<void> notified();
  // False when `timeout` passed without a notify.
  Task<bool> notified_for(std::chrono::milliseconds timeout);

  struct Core;

private:
  std::shared_ptr<Core> core_;
};

// A registered waiter. Destroying it unregisters it. Move-only.
class NotifyWait {
public:
  NotifyWait() = default;
  Task<void> wait();
  Task<bool> wait_for(std::chrono::milliseconds timeout);  // false on timeout
  bool notified() const;                                   // already woken?

private:
  friend class Notifier;
  NotifyWait(std::shared_ptr<Notifier::Core> core, WaitTicket ticket)
      : core_(std::move(core)), ticket_(std::move(ticket)) {}
  static Task<void> wait_impl(NotifyWait self);
  static Task<bool> wait_for_impl(NotifyWait self, std::chrono::milliseconds timeout);
  std::shared_ptr<Notifier::Core> core_;
  WaitTicket ticket_;
};

}  // namespace kavo::runtime
