// The language a local transcription hands to the engine, from the call's argument, the
// stored speech settings and the length of the audio: one table for every local path.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace kavo::test {

struct LanguageCase {
  std::string name;
  std::optional<std::string> argument;
  std::optional<std::string> stored;
  std::size_t samples;
  std::optional<std::string> expected;
};

// The fake system's language is "ru".
inline std::vector<LanguageCase> language_cases() {
  return {
      {"auto under 2 s", "auto", std::nullopt, 31'999, "ru"},
      {"auto at 2 s", "auto", std::nullopt, 32'000, std::nullopt},
      {"an empty argument takes the settings", "", "de", 1600, "de"},
      {"an empty stored language stays empty", std::nullopt, "", 1600, ""},
      {"auto in another case is kept", "Auto", std::nullopt, 32'000, "Auto"},
      {"nothing given", std::nullopt, std::nullopt, 1600, "ru"},
  };
}

}  // namespace kavo::test
