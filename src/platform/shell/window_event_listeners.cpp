/*
 * Keeps window event handlers under increasing ids, so the map's order is the order of adding, and
 * calls copies of them.
 */
#include "platform/shell/window_event_listeners.hpp"

#include <vector>

namespace kavo::platform::shell {

ListenerId WindowEventListeners::add(WindowEventHandler handler) {
  std::lock_guard lock(mutex_);
  const auto id = next_id_++;
  entries_.emplace(id, std::move(handler));
  return id;
}

void WindowEventListeners::remove(ListenerId id) {
  std::lock_guard lock(mutex_);
  entries_.erase(id);
}

void WindowEventListeners::deliver(const WindowEvent& event) const {
  // Because these are copies, a handler removed during delivery still gets this event.
  std::vector<WindowEventHandler> handlers;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, handler] : entries_) handlers.push_back(handler);
  }
  for (const auto& handler : handlers) handler(event);
}

}  // namespace kavo::platform::shell
