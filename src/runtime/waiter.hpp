// The waiting building block of the runtime's channel, mutex, notifier and
// join handles: FIFO lists of suspended coroutines that any thread may wake.
//
// A primitive keeps its state in a core derived from WaitCore (held by
// shared_ptr, so a waiter's cancellation can still lock it after the
// primitive's last user has gone). Under the core's mutex a coroutine pushes a
// WaitTicket onto a WaitList, releases the mutex and co_awaits the ticket; a
// waker, under the same mutex, wakes tickets with a grant (what it hands over,
// e.g. "an item is reserved for you"). Wakeups collects the resumptions made
// under the mutex and posts them once it is released:
//
//   Wakeups wk;                         // declared first: runs after unlock
//   std::lock_guard lock(core->mutex);
//   core->receivers.wake_one(kItem, wk);
//
// A ticket cancelled while queued (JoinHandle::abort, the loser of a select)
// leaves its list and its wait throws operation_aborted; a ticket woken but
// never taken (its coroutine was cancelled before it resumed, or destroyed) is
// handed to the list's abandon function, which passes the grant on. When the
// runtime stops, every waiting coroutine is destroyed.
#pragma once

#include <chrono>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "runtime/runtime.hpp"

namespace kavo::runtime {

struct WaitCore {
  std::mutex mutex;  // guards the primitive's state and every WaitList in it
};

class Wakeups;
class WaitList;
struct WaitNode;  // one waiter; defined in waiter.cpp

// Called under the core's mutex with the grant of a woken ticket whose
// coroutine will not take it.
using Abandon = void (*)(WaitCore& core, int grant, Wakeups& wakeups);

// One coroutine's place in a WaitList. Move-only; destroying it while queued
// leaves the list.
class WaitTicket {
public:
  WaitTicket() = default;
  ~WaitTicket();
  WaitTicket(WaitTicket&& other) noexcept = default;
  WaitTicket& operator=(WaitTicket&& other) noexcept;
  explicit operator bool() const { return node_ != nullptr; }

  // Without the mutex. Completes once woken (at once when already woken);
  // throws boost::system::system_error(operation_aborted) when the awaiting
  // coroutine is cancelled first.
  Task<void> wait() const;
  // Like wait() with a time limit: true when woken, false on timeout (the
  // ticket then has left its list).
  Task<bool> wait_for(std::chrono::milliseconds timeout) const;

  // Under the core's mutex.
  bool woken() const;
  int take();  // the grant of a woken ticket, which is then consumed

private:
  friend class WaitList;
  explicit WaitTicket(std::shared_ptr<WaitNode> node) : node_(std::move(node)) {}
  void reset();
  std::shared_ptr<WaitNode> node_;
};

// FIFO of queued tickets. Every member is called under the core's mutex.
class WaitList {
public:
  WaitList() = default;
  WaitList(const WaitList&) = delete;
  WaitList& operator=(const WaitList&) = delete;

  WaitTicket push(std::shared_ptr<WaitCore> core, Abandon abandon = nullptr);
  // A ticket already woken with `grant`, never queued. Its wait still completes
  // through the awaiting coroutine's executor, so a cancellation that comes first
  // (the other side of a select done at once) hands the grant on instead.
  WaitTicket push_woken(std::shared_ptr<WaitCore> core, int grant, Abandon abandon = nullptr);
  bool wake_one(int grant, Wakeups& wakeups);  // false when nobody waits
  std::size_t wake_all(int grant, Wakeups& wakeups);
  bool empty() const { return queue_.empty(); }
  std::size_t size() const { return queue_.size(); }

private:
  friend class WaitTicket;
  friend struct WaitNode;
  void wake(const std::shared_ptr<WaitNode>& node, int grant, Wakeups& wakeups);
  std::list<std::shared_ptr<WaitNode>> queue_;
};

// Resumptions collected under a mutex; the destructor posts them to each
// waiter's executor. Declare it before the lock guard.
class Wakeups {
public:
  struct Item;
  Wakeups();
  ~Wakeups();
  Wakeups(const Wakeups&) = delete;
  Wakeups& operator=(const Wakeups&) = delete;
  void add(std::unique_ptr<Item> item);

private:
  std::vector<std::unique_ptr<Item>> items_;
};

}  // namespace kavo::runtime
