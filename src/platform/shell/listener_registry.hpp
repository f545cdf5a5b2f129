// Native event listeners of an App: registered by event name, called in the order
// they were added. Thread-safe; handlers run outside the lock, so a handler may
// listen or unlisten itself.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "platform/shell/shell.hpp"

namespace kavo::platform::shell {

class ListenerRegistry {
public:
  ListenerId add(std::string_view event, EventHandler handler);
  void remove(ListenerId id);
  // Calls every handler of `event` registered when the call starts.
  void deliver(std::string_view event, const Json& payload) const;

private:
  mutable std::mutex mutex_;
  std::map<ListenerId, std::pair<std::string, EventHandler>> entries_;
  ListenerId next_id_ = 1;
};

}  // namespace kavo::platform::shell
