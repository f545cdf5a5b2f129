/*
 * Counts the callers per key under one mutex, creating a queue for the first and erasing it when
 * the last leaves.
 */
#include "runtime/serial_queues.hpp"

namespace kavo::runtime {

SerialQueues::Entry::Entry(SerialQueues& o, std::string k) : owner(o), key(std::move(k)) {
  std::lock_guard lock(owner.mutex_);
  auto& slot = owner.queues_[key];
  if (!slot) slot = std::make_shared<Queue>();
  // Waiting callers count too, so a later caller finds the same queue and lines up behind them.
  ++slot->users;
  queue = slot;
}

SerialQueues::Entry::~Entry() {
  std::lock_guard lock(owner.mutex_);
  if (--queue->users != 0) return;
  if (const auto it = owner.queues_.find(key); it != owner.queues_.end() && it->second == queue)
    owner.queues_.erase(it);
}

std::size_t SerialQueues::busy_keys() const {
  std::lock_guard lock(mutex_);
  return queues_.size();
}

}  // namespace kavo::runtime
