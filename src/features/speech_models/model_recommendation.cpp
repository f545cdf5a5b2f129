/*
 * Picks a model from two facts about the machine, its interface language and its memory. The
 * language comes from the preferred list, then LANG, then a default; recommend_for turns it and
 * the memory tier into a catalogue entry.
 */
#include "features/speech_models/model_recommendation.hpp"

#include "platform/sysinfo/system_info.hpp"

namespace kavo::speech_models {

std::string locale_from(const std::vector<std::string>& ui_languages, const std::optional<std::string>& lang) {
  for (const auto& tag : ui_languages)
    if (!tag.empty()) return tag;
  if (lang) {
    // "de_DE.UTF-8" becomes "de-DE"; a value starting with a dot leaves nothing and falls through
    // to the default.
    std::string part = lang->substr(0, lang->find('.'));
    for (char& c : part)
      if (c == '_') c = '-';
    if (!part.empty()) return part;
  }
  return std::string(kDefaultLocale);
}

std::string detect_os_locale(const platform::sysinfo::SystemInfo& system) {
  return locale_from(system.preferred_ui_languages(), system.lang_variable());
}

bool is_english_locale(std::string_view locale) { return locale == "en" || locale.starts_with("en-"); }

int memory_tier(std::uint64_t total_bytes) {
  const std::uint64_t gib = total_bytes >> 30;
  if (gib <= 4) return 0;
  if (gib <= 7) return 1;
  return 2;
}

WhisperModelId recommend_for(std::string_view locale, std::uint64_t total_bytes) {
  // Relies on the enum's order, three multilingual sizes and then the same three for English:
  // "de-DE" with 6 GiB gives 1, "en-GB" with 16 GiB gives 2 + 3 = 5.
  const int index = memory_tier(total_bytes) + (is_english_locale(locale) ? 3 : 0);
  return static_cast<WhisperModelId>(index);
}

WhisperModelId recommend_model(const platform::sysinfo::SystemInfo& system) {
  return recommend_for(detect_os_locale(system), system.total_memory_bytes().value_or(0));
}

}  // namespace kavo::speech_models
