/*
 * Checks the path from facts about the machine to a suggested speech model. A locale is taken from
 * the language list or the lang string, the memory size is sorted into a tier, and the two
 * together select a WhisperModelId. Tables of cases cover the plain functions first, and the last
 * test then drives the same path through a FakeSystemInfo whose facts change between calls.
 */
#include "features/speech_models/model_recommendation.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/fake/fake_system_info.hpp"

namespace kavo::speech_models {
namespace {

constexpr std::uint64_t kGiB = 1ULL << 30;

TEST(DetectOsLocale, LanguageListThenLangThenDefault) {
  struct Case {
    const char* name;
    std::vector<std::string> languages;
    std::optional<std::string> lang;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"first of the list", {"en-GB", "ru-RU"}, "de_DE.UTF-8", "en-GB"},
      {"list entry kept as is", {"zh-Hant-TW"}, std::nullopt, "zh-Hant-TW"},
      {"lang with codeset", {}, "en_US.UTF-8", "en-US"},
      {"lang without codeset", {}, "pt_BR", "pt-BR"},
      {"lang C", {}, "C", "C"},
      {"lang only codeset", {}, ".UTF-8", "en-US"},
      {"lang empty", {}, "", "en-US"},
      {"lang unset", {}, std::nullopt, "en-US"},
      {"lang cut at first dot", {}, "sr_RS.UTF-8.x", "sr-RS"},
      {"every underscore replaced", {}, "a_b_c", "a-b-c"},
      {"empty list entry skipped", {""}, "fr_FR", "fr-FR"},
  };
  // In ".UTF-8" the cut at the first dot leaves nothing, so the default applies just as for an
  // unset lang. "sr_RS.UTF-8.x" is cut to "sr_RS" and then becomes "sr-RS".
  for (const auto& c : cases) EXPECT_EQ(locale_from(c.languages, c.lang), c.expected) << c.name;
}

TEST(Recommendation, EnglishIsBytewise) {
  struct Case {
    std::string locale;
    bool english;
  };
  // A match is "en" alone or a text starting with "en-", case included. "en_US" fails on its third
  // byte, so a lang value has to pass through locale_from first.
  const std::vector<Case> cases = {{"en", true},      {"en-GB", true},  {"en-US", true}, {"en-", true},
                                   {"EN-US", false},  {"eng", false},   {"en_US", false}, {"fr-FR", false},
                                   {"", false},       {"e", false},     {"En", false},   {"C", false}};
  for (const auto& c : cases) EXPECT_EQ(is_english_locale(c.locale), c.english) << c.locale;
}

TEST(Recommendation, MemoryBoundariesTimesLocales) {
  struct Tier {
    std::uint64_t bytes;
    int tier;
  };
  // Lower bounds belong to the higher tier: 5 GiB is tier 1 and one byte less is tier 0. The last
  // row is the largest 64-bit value.
  const std::vector<Tier> tiers = {
      {0, 0},           {4 * kGiB, 0},     {5 * kGiB - 1, 0}, {5 * kGiB, 1},
      {7 * kGiB, 1},    {8 * kGiB - 1, 1}, {8 * kGiB, 2},     {16 * kGiB, 2},
      {~std::uint64_t{0}, 2},
  };
  struct Locale {
    std::string locale;
    bool english;
  };
  const std::vector<Locale> locales = {{"en", true}, {"en-GB", true}, {"ru-RU", false}, {"EN-US", false}, {"C", false}};
  for (const auto& t : tiers) {
    EXPECT_EQ(memory_tier(t.bytes), t.tier) << t.bytes;
    for (const auto& l : locales) {
      // Depends on the order of the enum: three multilingual models at 0 to 2, then their English
      // forms at 3 to 5. With 8 GiB, "en-GB" gives 2 + 3 = 5 and "ru-RU" gives 2.
      const auto expected = static_cast<WhisperModelId>(t.tier + (l.english ? 3 : 0));
      EXPECT_EQ(recommend_for(l.locale, t.bytes), expected) << l.locale << " " << t.bytes;
    }
  }
  EXPECT_EQ(short_id(recommend_for("en", 16 * kGiB)), "small.en");
  EXPECT_EQ(short_id(recommend_for("ru-RU", 4 * kGiB)), "tiny");
  EXPECT_EQ(short_id(recommend_for("EN-US", 16 * kGiB)), "small");
}

TEST(Recommendation, ReadsTheMachineOnEveryCall) {
  platform::fake::FakeSystemInfo system;
  system.set_ui_languages({"en-GB", "ru-RU"});
  system.set_total_memory(6 * kGiB);
  EXPECT_EQ(detect_os_locale(system), "en-GB");
  EXPECT_EQ(recommend_model(system), WhisperModelId::BaseEn);
  system.set_total_memory(std::nullopt);  // an unreadable total counts as 0
  EXPECT_EQ(recommend_model(system), WhisperModelId::TinyEn);
  // The list wins over lang, so it has to be emptied before lang can show. The same object serves
  // all the calls, so an answer cached from an earlier one would fail here.
  system.set_ui_languages({});
  system.set_lang("de_DE.UTF-8");
  system.set_total_memory(32 * kGiB);
  EXPECT_EQ(detect_os_locale(system), "de-DE");
  EXPECT_EQ(recommend_model(system), WhisperModelId::Small);
}

}  // namespace
}  // namespace kavo::speech_models
