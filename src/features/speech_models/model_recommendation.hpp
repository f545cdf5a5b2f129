// The user's interface language and the speech model recommended for this machine
// (size by whole GiB of memory, English-only variant for an English language).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "features/speech_models/model_catalog.hpp"

namespace kavo::platform::sysinfo {
class SystemInfo;
}

namespace kavo::speech_models {

inline constexpr std::string_view kDefaultLocale = "en-US";

// The first preferred language; else LANG up to its first "." with "_" made "-";
// else "en-US". Never empty.
std::string locale_from(const std::vector<std::string>& ui_languages, const std::optional<std::string>& lang);
std::string detect_os_locale(const platform::sysinfo::SystemInfo& system);

// "en", or "en-" followed by anything (bytes, case-sensitive).
bool is_english_locale(std::string_view locale);

// 0 (tiny) up to 4 GiB, 1 (base) for 5..7 GiB, 2 (small) from 8 GiB; whole GiB, rounded down.
int memory_tier(std::uint64_t total_bytes);

// The entry for a locale and a memory total (an unknown total counts as 0).
WhisperModelId recommend_for(std::string_view locale, std::uint64_t total_bytes);
WhisperModelId recommend_model(const platform::sysinfo::SystemInfo& system);

}  // namespace kavo::speech_models
