// Machine facts on Linux: total memory from /proc/meminfo, the interface language from
// the locale variables.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/paths.hpp"
#include "platform/sysinfo/system_info.hpp"

namespace kavo::platform::posix {

class PosixSystemInfo final : public sysinfo::SystemInfo {
public:
  explicit PosixSystemInfo(std::filesystem::path meminfo = "/proc/meminfo", EnvLookup env = &process_env);

  // MemTotal of the meminfo file.
  std::optional<std::uint64_t> total_memory_bytes() const override;
  // The messages locale: the first of LC_ALL and LC_MESSAGES that is set and not empty,
  // as a language tag; none when it names no language (C, POSIX).
  std::vector<std::string> preferred_ui_languages() const override;
  std::optional<std::string> lang_variable() const override;

private:
  std::filesystem::path meminfo_;
  EnvLookup env_;
};

// MemTotal of a /proc/meminfo text in bytes ("MemTotal:  16318480 kB").
std::optional<std::uint64_t> meminfo_total_bytes(std::string_view text);

// A locale name as a language tag: "pt_BR.UTF-8@euro" -> "pt-BR"; nullopt for "C",
// "POSIX", an empty name and one that is not UTF-8.
std::optional<std::string> language_tag_from_locale(std::string_view locale);

}  // namespace kavo::platform::posix
