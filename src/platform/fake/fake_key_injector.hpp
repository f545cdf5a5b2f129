// A key injector that records the media keys it was asked to send, and fails when the
// test says so.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/input/key_injector.hpp"

namespace kavo::platform::fake {

class FakeKeyInjector final : public input::KeyInjector {
public:
  std::expected<void, std::string> send_media_key(std::uint32_t vk) override;

  // Test controls and observations (thread-safe).
  void fail(std::optional<std::string> error);  // every send answers it while set
  std::vector<std::uint32_t> sent() const;      // the keys sent, in order

private:
  mutable std::mutex mutex_;
  std::vector<std::uint32_t> sent_;
  std::optional<std::string> error_;
};

}  // namespace kavo::platform::fake
