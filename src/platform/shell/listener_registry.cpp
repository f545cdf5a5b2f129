/*
 * Keeps event handlers under increasing ids in a map, so walking the map visits them in the order
 * they were added.
 */
#include "platform/shell/listener_registry.hpp"
#include "util/json.hpp"

#include <vector>

namespace kavo::platform::shell {

ListenerId ListenerRegistry::add(std::string_view event, EventHandler handler) {
  std::lock_guard lock(mutex_);
  const auto id = next_id_++;
  entries_.emplace(id, std::make_pair(std::string(event), std::move(handler)));
  return id;
}

void ListenerRegistry::remove(ListenerId id) {
  std::lock_guard lock(mutex_);
  entries_.erase(id);
}

void ListenerRegistry::deliver(std::string_view event, const Json& payload) const {
  // Handlers are copied under the lock and called after it is released, because one that calls add
  // or remove would otherwise lock mutex_ twice. A handler removed during delivery may therefore
  // still run once.
  std::vector<EventHandler> handlers;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, entry] : entries_)
      if (entry.first == event) handlers.push_back(entry.second);
  }
  for (const auto& handler : handlers) handler(payload);
}

}  // namespace kavo::platform::shell
