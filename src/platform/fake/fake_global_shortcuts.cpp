#include "platform/fake/fake_global_shortcuts.hpp"

#include <utility>

namespace kavo::platform::fake {

void FakeGlobalShortcuts::start(input::ShortcutEvents events) {
  std::expected<void, std::string> ready;
  {
    std::lock_guard lock(mutex_);
    events_ = std::move(events);
    if (start_error_) ready = std::unexpected(*start_error_);
    ready_ = ready.has_value();
  }
  if (events_.on_ready) events_.on_ready(ready);
}

void FakeGlobalShortcuts::bind(std::vector<input::GlobalShortcut> shortcuts) {
  std::lock_guard lock(mutex_);
  binds_.push_back(std::move(shortcuts));
}

void FakeGlobalShortcuts::fail_start(std::string error) {
  std::lock_guard lock(mutex_);
  start_error_ = std::move(error);
}

bool FakeGlobalShortcuts::activate(const std::string& id, bool active) {
  std::function<void(const std::string&, bool)> handler;
  {
    std::lock_guard lock(mutex_);
    if (!ready_) return false;
    handler = events_.on_shortcut;
  }
  if (handler) handler(id, active);
  return static_cast<bool>(handler);
}

std::vector<std::vector<input::GlobalShortcut>> FakeGlobalShortcuts::binds() const {
  std::lock_guard lock(mutex_);
  return binds_;
}

}  // namespace kavo::platform::fake
