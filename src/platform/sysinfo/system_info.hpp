// Facts about the machine and the user: total physical memory and the user's
// preferred user-interface languages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kavo::platform::sysinfo {

class SystemInfo {
public:
  virtual ~SystemInfo() = default;

  // Total physical memory in bytes, read afresh; nullopt when it cannot be read.
  virtual std::optional<std::uint64_t> total_memory_bytes() const = 0;

  // The user's preferred user-interface languages, first preferred first, as language
  // tags ("en-US"); unusable entries are left out, so the list may be empty.
  virtual std::vector<std::string> preferred_ui_languages() const = 0;

  // The environment variable LANG, when it is set and valid UTF-8 (possibly empty).
  virtual std::optional<std::string> lang_variable() const = 0;
};

}  // namespace kavo::platform::sysinfo
