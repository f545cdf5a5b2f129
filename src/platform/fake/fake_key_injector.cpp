#include "platform/fake/fake_key_injector.hpp"

#include <utility>

namespace kavo::platform::fake {

std::expected<void, std::string> FakeKeyInjector::send_media_key(std::uint32_t vk) {
  std::lock_guard lock(mutex_);
  if (error_) return std::unexpected(*error_);
  sent_.push_back(vk);
  return {};
}

void FakeKeyInjector::fail(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  error_ = std::move(error);
}

std::vector<std::uint32_t> FakeKeyInjector::sent() const {
  std::lock_guard lock(mutex_);
  return sent_;
}

}  // namespace kavo::platform::fake
