/*
 * Checks how total memory is read from text laid out like /proc/meminfo, and how locale names and
 * variables turn into language tags. The two parsing functions are tested directly with tables.
 * PosixSystemInfo takes a file path and an environment lookup, so its tests give it a temporary
 * file or a map, and one runs with the defaults on the real machine.
 */
#include "platform/posix/system_info.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace kavo::platform::posix {
namespace {

using kavo::test::TempDir;

constexpr const char* kMeminfo =
    "MemTotal:       16318480 kB\n"
    "MemFree:         1187740 kB\n"
    "MemAvailable:    9381488 kB\n"
    "Buffers:          412988 kB\n";

TEST(Meminfo, TotalOfTheText) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::uint64_t> expected;
  };
  // A kB counts as 1024 bytes, so 8388608 kB is 8 GiB, and a number without a unit is taken as
  // bytes. Of the two overflows, the first number does not fit into 64 bits at all, while the
  // second is the largest that does and overflows only when multiplied by 1024.
  const std::vector<Case> cases = {
      {"real layout", kMeminfo, 16318480ULL * 1024},
      {"not the first line", "MemFree: 1 kB\nMemTotal: 8388608 kB\n", 8ULL << 30},
      {"tabs and no final newline", "MemTotal:\t4194304 kB", 4ULL << 30},
      {"no unit", "MemTotal: 1024\n", 1024},
      {"missing", "MemFree: 1 kB\n", std::nullopt},
      {"empty", "", std::nullopt},
      {"no number", "MemTotal: kB\n", std::nullopt},
      {"unknown unit", "MemTotal: 5 MB\n", std::nullopt},
      {"overflow", "MemTotal: 99999999999999999999 kB\n", std::nullopt},
      {"too large once scaled", "MemTotal: 18446744073709551615 kB\n", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(meminfo_total_bytes(c.text), c.expected) << c.name;
}

TEST(Meminfo, ReadsTheFileAfreshAndFailsSoftly) {
  TempDir dir;
  const auto file = dir.write("meminfo", kMeminfo);
  // The lookup finds nothing, so only the file can affect the result.
  const PosixSystemInfo info(file, [](const char*) { return std::optional<std::string>(); });
  EXPECT_EQ(info.total_memory_bytes(), 16318480ULL * 1024);
  kavo::test::write_bytes(file, "MemTotal: 2048 kB\n");
  // The same object must return the new figure, so a value remembered from the first call would
  // fail here.
  EXPECT_EQ(info.total_memory_bytes(), 2048ULL * 1024);
  const PosixSystemInfo missing(dir.path() / "none", [](const char*) { return std::optional<std::string>(); });
  EXPECT_EQ(missing.total_memory_bytes(), std::nullopt);
}

TEST(Meminfo, TheMachineHasSome) {
  const PosixSystemInfo info;
  const auto total = info.total_memory_bytes();
  ASSERT_TRUE(total.has_value());
  EXPECT_GT(*total, 0u);
}

TEST(LocaleTag, FromLocaleNames) {
  struct Case {
    std::string locale;
    std::optional<std::string> expected;
  };
  // The encoding after the dot and the modifier after the at sign are dropped and the underscore
  // becomes a hyphen, so "sr_RS.UTF-8@latin" gives "sr-RS". C and POSIX name no language, with or
  // without an encoding.
  const std::vector<Case> cases = {
      {"en_US.UTF-8", "en-US"}, {"pt_BR", "pt-BR"},        {"de_DE@euro", "de-DE"},
      {"sr_RS.UTF-8@latin", "sr-RS"}, {"ru", "ru"},        {"C", std::nullopt},
      {"C.UTF-8", std::nullopt},      {"POSIX", std::nullopt}, {"", std::nullopt},
      {".UTF-8", std::nullopt},       {"\xFF_XX", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(language_tag_from_locale(c.locale), c.expected) << c.locale;
}

TEST(LocaleTag, MessagesLocaleAndLang) {
  using Env = std::map<std::string, std::string>;
  struct Case {
    const char* name;
    Env env;
    std::vector<std::string> languages;
    std::optional<std::string> lang;
  };
  // The first non-empty one of LC_ALL and LC_MESSAGES decides alone: with LC_ALL=C the list stays
  // empty although LC_MESSAGES names German. LANG is reported separately and unparsed, even when
  // empty, but not when it is invalid UTF-8.
  const std::vector<Case> cases = {
      {"nothing set", {}, {}, std::nullopt},
      {"LANG only", {{"LANG", "en_US.UTF-8"}}, {}, "en_US.UTF-8"},
      {"LC_ALL first", {{"LC_ALL", "fr_FR.UTF-8"}, {"LC_MESSAGES", "de_DE"}, {"LANG", "en_US"}}, {"fr-FR"}, "en_US"},
      {"LC_MESSAGES next", {{"LC_MESSAGES", "de_DE.UTF-8"}}, {"de-DE"}, std::nullopt},
      {"empty LC_ALL skipped", {{"LC_ALL", ""}, {"LC_MESSAGES", "it_IT"}}, {"it-IT"}, std::nullopt},
      {"LC_ALL=C names no language", {{"LC_ALL", "C"}, {"LC_MESSAGES", "de_DE"}, {"LANG", "C"}}, {}, "C"},
      {"empty LANG kept", {{"LANG", ""}}, {}, ""},
      {"LANG not UTF-8", {{"LANG", "\xC3"}}, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    // The lambda holds its own copy of the case's map, so the object does not depend on the loop
    // variable.
    const PosixSystemInfo info("/proc/meminfo", [env = c.env](const char* name) -> std::optional<std::string> {
      auto it = env.find(name);
      if (it == env.end()) return std::nullopt;
      return it->second;
    });
    EXPECT_EQ(info.preferred_ui_languages(), c.languages) << c.name;
    EXPECT_EQ(info.lang_variable(), c.lang) << c.name;
  }
}

}  // namespace
}  // namespace kavo::platform::posix
