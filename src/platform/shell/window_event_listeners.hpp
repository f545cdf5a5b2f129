// Native listeners of window events: called in the order they were added. Thread-safe;
// handlers run outside the lock, so a handler may add or remove listeners itself.
#pragma once

#include <map>
#include <mutex>

#include "platform/shell/shell.hpp"

namespace kavo::platform::shell {

class WindowEventListeners {
public:
  ListenerId add(WindowEventHandler handler);
  void remove(ListenerId id);
  // Calls every handler registered when the call starts.
  void deliver(const WindowEvent& event) const;

private:
  mutable std::mutex mutex_;
  std::map<ListenerId, WindowEventHandler> entries_;
  ListenerId next_id_ = 1;
};

}  // namespace kavo::platform::shell
