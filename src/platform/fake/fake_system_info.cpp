#include "platform/fake/fake_system_info.hpp"

namespace kavo::platform::fake {

std::optional<std::uint64_t> FakeSystemInfo::total_memory_bytes() const {
  std::lock_guard lock(mutex_);
  return memory_;
}

std::vector<std::string> FakeSystemInfo::preferred_ui_languages() const {
  std::lock_guard lock(mutex_);
  return languages_;
}

std::optional<std::string> FakeSystemInfo::lang_variable() const {
  std::lock_guard lock(mutex_);
  return lang_;
}

void FakeSystemInfo::set_total_memory(std::optional<std::uint64_t> bytes) {
  std::lock_guard lock(mutex_);
  memory_ = bytes;
}

void FakeSystemInfo::set_ui_languages(std::vector<std::string> languages) {
  std::lock_guard lock(mutex_);
  languages_ = std::move(languages);
}

void FakeSystemInfo::set_lang(std::optional<std::string> lang) {
  std::lock_guard lock(mutex_);
  lang_ = std::move(lang);
}

}  // namespace kavo::platform::fake
