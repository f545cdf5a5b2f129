// What the tests of both local transcription paths share: the disabled engine's text, a
// fake engine's result, test samples, and the table of languages handed to the engine.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavo::test {

inline constexpr std::string_view kDisabled = "local whisper feature is disabled in this build";
inline const std::string kResult =
    R"({"text":"hello there","segment_count":2,"language_detected":"en","no_speech_prob":0.25,"latency_ms":7})";

// Samples of alternating sign with magnitude `peak`.
inline std::vector<float> tone(std::size_t n, float peak) {
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = i % 2 ? -peak : peak;
  return out;
}

// The language handed to the engine, from the call's argument, the stored speech settings
// and the length of the audio.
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
