// Managed state: the process-wide shared instances handed to command handlers.
#pragma once

#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace kavo::platform::shell {

// One instance per type; the first registration of a type wins, later ones are dropped.
class StateRegistry {
public:
  // Returns true when `value` became the registered instance.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    const std::type_index key(typeid(T));
    const bool added = entries_.try_emplace(key, std::static_pointer_cast<void>(std::move(value))).second;
    if (added) order_.push_back(key);
    return added;
  }

  // The registered instance, or nullptr when the type was never registered.
  template <class T>
  std::shared_ptr<T> get() const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(std::type_index(typeid(T)));
    return it == entries_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }

  // Registered types in registration order.
  std::vector<std::type_index> order() const {
    std::lock_guard lock(mutex_);
    return order_;
  }

private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> entries_;
  std::vector<std::type_index> order_;
};

}  // namespace kavo::platform::shell
