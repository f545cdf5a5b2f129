// A mixer in memory: two mute flags, a record of every change, and failures the test
// sets.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/mixer/mixer.hpp"

namespace kavo::platform::fake {

using mixer::Flow;

class FakeMixer final : public mixer::Mixer {
public:
  std::expected<void, std::string> set_mute(Flow flow, bool mute) override;
  std::expected<bool, std::string> is_muted(Flow flow) override;
  std::expected<bool, std::string> toggle_mute(Flow flow) override;

  // Test controls and observations (thread-safe).
  void fail(std::optional<std::string> error);  // every call answers it while set
  bool muted(Flow flow) const;
  std::vector<std::pair<Flow, bool>> changes() const;  // each set mute, in order

private:
  mutable std::mutex mutex_;
  bool render_muted_ = false;
  bool capture_muted_ = false;
  std::vector<std::pair<Flow, bool>> changes_;
  std::optional<std::string> error_;
};

}  // namespace kavo::platform::fake
