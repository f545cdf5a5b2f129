// Bounded multi-producer multi-consumer channel between tasks and threads.
//
// Channel<T> is a handle: copies share one channel, so the sending and the
// receiving ends can be handed around and shared freely. Values come out in
// the order they went in (so in order per sender); waiting senders and
// waiting receivers are served in arrival order. A value is never lost to a
// cancelled or timed-out wait: a send that loses a select has not sent, and a
// receive that loses one has not taken anything, even when the other side was
// done at once (both complete through their executor, after a cancellation). close() wakes every waiter;
// values already queued can still be received afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "runtime/runtime.hpp"
#include "runtime/waiter.hpp"

namespace kavo::runtime {

template <class T>
class Channel {
public:
  static constexpr std::size_t kUnbounded = SIZE_MAX;  // sends never wait

  // A capacity of 0 counts as 1. The executor is not kept: waiters resume on
  // their own, and the channel stays usable by plain threads after the
  // runtime is gone.
  Channel(const Executor& /*executor*/, std::size_t capacity)
      : core_(std::make_shared<Core>(capacity == 0 ? 1 : capacity)) {}

  static Channel unbounded(const Executor& executor) { return Channel(executor, kUnbounded); }

  // Waits while the channel is full; false once it is closed (the value is
  // dropped).
  Task<bool> send(T value) const { return send_impl(core_, std::move(value)); }

  // Never waits; any thread (also a foreign audio or hook thread). False when
  // full or closed (the value is dropped).
  bool try_send(T value) const {
    Wakeups wakeups;
    std::lock_guard lock(core_->mutex);
    if (core_->closed || !core_->has_room()) return false;
    core_->items.push_back(std::move(value));
    core_->offer_items(wakeups);
    return true;
  }

  // try_send that keeps the value: nullopt when it was queued, else the value back (full
  // or closed). Room promised to a waiting sender is not taken.
  std::optional<T> try_send_or_return(T value) const {
    {
      Wakeups wakeups;
      std::lock_guard lock(core_->mutex);
      if (!core_->closed && core_->has_room()) {
        core_->items.push_back(std::move(value));
        core_->offer_items(wakeups);
        return std::nullopt;
      }
    }
    return value;
  }

  // The next value; nullopt once the channel is closed and drained.
  Task<std::optional<T>> receive() const { return receive_impl(core_); }

  // Never waits; nullopt when nothing is queued.
  std::optional<T> try_receive() const {
    Wakeups wakeups;
    std::lock_guard lock(core_->mutex);
    if (!core_->has_unclaimed()) return std::nullopt;
    return core_->pop(wakeups);
  }

  // Any thread; idempotent. Waiting senders answer false, waiting receivers
  // take what is left and then nullopt.
  void close() const {
    Wakeups wakeups;
    std::lock_guard lock(core_->mutex);
    core_->closed = true;
    core_->senders.wake_all(kClosed, wakeups);
    core_->receivers.wake_all(kClosed, wakeups);
  }

  bool is_closed() const {
    std::lock_guard lock(core_->mutex);
    return core_->closed;
  }

  std::size_t capacity() const { return core_->capacity; }

private:
  enum Grant : int { kClosed = 0, kRoom = 1, kItem = 2 };

  struct Core : WaitCore {
    explicit Core(std::size_t cap) : capacity(cap) {}
    const std::size_t capacity;
    std::deque<T> items;
    std::size_t reserved = 0;  // free slots promised to woken senders
    std::size_t claimed = 0;   // queued items promised to woken receivers
    bool closed = false;
    WaitList senders;
    WaitList receivers;

    bool has_room() const { return capacity == kUnbounded || items.size() + reserved < capacity; }
    bool has_unclaimed() const { return items.size() > claimed; }

    void offer_items(Wakeups& wk) {
      while (has_unclaimed() && receivers.wake_one(kItem, wk)) ++claimed;
    }
    void offer_room(Wakeups& wk) {
      while (!closed && has_room() && senders.wake_one(kRoom, wk)) ++reserved;
    }
    T pop(Wakeups& wk) {
      T value = std::move(items.front());
      items.pop_front();
      offer_room(wk);
      return value;
    }
  };

  static void abandon_send(WaitCore& base, int grant, Wakeups& wk) {
    auto& core = static_cast<Core&>(base);
    if (grant != kRoom) return;
    --core.reserved;
    core.offer_room(wk);
  }

  static void abandon_receive(WaitCore& base, int grant, Wakeups& wk) {
    auto& core = static_cast<Core&>(base);
    if (grant != kItem) return;
    --core.claimed;
    core.offer_items(wk);
  }

  static Task<bool> send_impl(std::shared_ptr<Core> core, T value) {
    for (;;) {
      WaitTicket ticket;
      bool sent = false;
      {
        Wakeups wakeups;
        std::lock_guard lock(core->mutex);
        if (core->closed) co_return false;
        if (core->senders.empty() && core->has_room()) {
          // The room is reserved now and used after one turn of the executor: a
          // select whose other side is already done cancels this send first.
          ++core->reserved;
          ticket = core->senders.push_woken(core, kRoom, &Channel::abandon_send);
        } else {
          ticket = core->senders.push(core, &Channel::abandon_send);
        }
      }
      co_await ticket.wait();
      {
        Wakeups wakeups;
        std::lock_guard lock(core->mutex);
        if (ticket.take() == kRoom) {
          --core->reserved;
          if (!core->closed) {
            core->items.push_back(std::move(value));
            core->offer_items(wakeups);
            sent = true;
          }
        }
      }
      if (sent) co_return true;
      // Woken by close (or the room went to closing): check again.
    }
  }

  static Task<std::optional<T>> receive_impl(std::shared_ptr<Core> core) {
    for (;;) {
      WaitTicket ticket;
      std::optional<T> value;
      bool done = false;
      {
        Wakeups wakeups;
        std::lock_guard lock(core->mutex);
        if (core->has_unclaimed()) {
          // Claimed now, taken after one turn of the executor (see send_impl).
          ++core->claimed;
          ticket = core->receivers.push_woken(core, kItem, &Channel::abandon_receive);
        } else if (core->closed) {
          done = true;
        } else {
          ticket = core->receivers.push(core, &Channel::abandon_receive);
        }
      }
      if (done) co_return value;
      co_await ticket.wait();
      {
        Wakeups wakeups;
        std::lock_guard lock(core->mutex);
        if (ticket.take() == kItem) {
          --core->claimed;
          value.emplace(core->pop(wakeups));
          done = true;
        }
      }
      if (done) co_return value;
      // Woken by close: take what is left, or see the end.
    }
  }

  std::shared_ptr<Core> core_;
};

}  // namespace kavo::runtime
