#include "platform/fake/fake_mixer.hpp"

namespace kavo::platform::fake {

std::expected<void, std::string> FakeMixer::set_mute(Flow flow, bool mute) {
  std::lock_guard lock(mutex_);
  if (error_) return std::unexpected(*error_);
  (flow == Flow::Render ? render_muted_ : capture_muted_) = mute;
  changes_.emplace_back(flow, mute);
  return {};
}

std::expected<bool, std::string> FakeMixer::is_muted(Flow flow) {
  std::lock_guard lock(mutex_);
  if (error_) return std::unexpected(*error_);
  return flow == Flow::Render ? render_muted_ : capture_muted_;
}

std::expected<bool, std::string> FakeMixer::toggle_mute(Flow flow) {
  std::lock_guard lock(mutex_);
  if (error_) return std::unexpected(*error_);
  bool& muted = flow == Flow::Render ? render_muted_ : capture_muted_;
  muted = !muted;
  changes_.emplace_back(flow, muted);
  return muted;
}

void FakeMixer::fail(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  error_ = std::move(error);
}

bool FakeMixer::muted(Flow flow) const {
  std::lock_guard lock(mutex_);
  return flow == Flow::Render ? render_muted_ : capture_muted_;
}

std::vector<std::pair<Flow, bool>> FakeMixer::changes() const {
  std::lock_guard lock(mutex_);
  return changes_;
}

}  // namespace kavo::platform::fake
