// Machine facts that the test set.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/sysinfo/system_info.hpp"

namespace kavo::platform::fake {

class FakeSystemInfo final : public sysinfo::SystemInfo {
public:
  std::optional<std::uint64_t> total_memory_bytes() const override;
  std::vector<std::string> preferred_ui_languages() const override;
  std::optional<std::string> lang_variable() const override;

  void set_total_memory(std::optional<std::uint64_t> bytes);
  void set_ui_languages(std::vector<std::string> languages);
  void set_lang(std::optional<std::string> lang);

private:
  mutable std::mutex mutex_;
  std::optional<std::uint64_t> memory_ = 8ULL << 30;
  std::vector<std::string> languages_{"en-US"};
  std::optional<std::string> lang_;
};

}  // namespace kavo::platform::fake
