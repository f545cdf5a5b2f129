// Global shortcuts driven by the test: start answers what the test set, presses and
// releases are delivered on the calling thread, binds are recorded.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/input/global_shortcuts.hpp"

namespace kavo::platform::fake {

class FakeGlobalShortcuts final : public input::GlobalShortcuts {
public:
  void start(input::ShortcutEvents events) override;
  void bind(std::vector<input::GlobalShortcut> shortcuts) override;

  // Test controls (thread-safe).
  void fail_start(std::string error);  // start reports this instead of ready
  // Runs the shortcut handler on this thread; false when not started or not ready.
  bool activate(const std::string& id, bool active);
  std::vector<std::vector<input::GlobalShortcut>> binds() const;  // every list bound, in order

private:
  mutable std::mutex mutex_;
  input::ShortcutEvents events_;
  std::optional<std::string> start_error_;
  bool ready_ = false;
  std::vector<std::vector<input::GlobalShortcut>> binds_;
};

}  // namespace kavo::platform::fake
