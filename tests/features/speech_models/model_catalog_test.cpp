/*
 * Pins the fixed table of speech models: its two id spellings, the names and sizes each entry must
 * have, the paths and URLs built from them, and the error texts. The parse tests run literal
 * tables through one loop each, while the entry test walks kModelCatalog by position, so the order
 * of the table is under test too. Paths and URLs are only compared as values; nothing is
 * downloaded.
 */
#include "features/speech_models/model_catalog.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/fake/fake_app.hpp"

namespace kavo::speech_models {
namespace {

// Matching is byte for byte: no trimming, no case folding and no stored spelling such as
// "base_en". The last row is five bytes long, "tiny" plus a NUL; the explicit length keeps the
// NUL, so a comparison that stopped at it would wrongly accept the row.
TEST(ModelCatalog, ShortIdsParseExactly) {
  struct Case {
    std::string text;
    std::optional<WhisperModelId> expected;
  };
  const std::vector<Case> cases = {
      {"tiny", WhisperModelId::Tiny},
      {"base", WhisperModelId::Base},
      {"small", WhisperModelId::Small},
      {"tiny.en", WhisperModelId::TinyEn},
      {"base.en", WhisperModelId::BaseEn},
      {"small.en", WhisperModelId::SmallEn},
      {"", std::nullopt},
      {"tiny_multilingual", std::nullopt},
      {"base_en", std::nullopt},
      {"TINY", std::nullopt},
      {"small.EN", std::nullopt},
      {"tiny ", std::nullopt},
      {" tiny", std::nullopt},
      {"medium", std::nullopt},
      {"ggml-tiny.bin", std::nullopt},
      {std::string("tiny\0", 5), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_model_id(c.text), c.expected) << "'" << c.text << "'";
}

// The two spellings must not overlap: "base_en" parses here and is refused by parse_model_id,
// "base.en" the other way round.
TEST(ModelCatalog, StoredIdsAreASeparateVocabulary) {
  struct Case {
    std::string text;
    std::optional<WhisperModelId> expected;
  };
  const std::vector<Case> cases = {
      {"tiny_multilingual", WhisperModelId::Tiny}, {"base_multilingual", WhisperModelId::Base},
      {"small_multilingual", WhisperModelId::Small}, {"tiny_en", WhisperModelId::TinyEn},
      {"base_en", WhisperModelId::BaseEn},       {"small_en", WhisperModelId::SmallEn},
      {"base.en", std::nullopt},                 {"tiny", std::nullopt},
      {"Tiny_en", std::nullopt},                 {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_stored_id(c.text), c.expected) << c.text;
}

TEST(ModelCatalog, EntriesFollowTheirRules) {
  for (std::size_t i = 0; i < kModelCount; ++i) {
    const ModelEntry& e = kModelCatalog[i];
    EXPECT_EQ(model_index(e.id), i);
    EXPECT_EQ(e.file_name, "ggml-" + std::string(e.short_id) + ".bin");
    // The minimum is nine tenths of the expected size. Multiplying both sides keeps the check in
    // whole numbers: 67,500,000 * 10 equals 75,000,000 * 9.
    EXPECT_EQ(e.min_size_bytes * 10, e.expected_size_bytes * 9) << e.short_id;
    // The first three entries are multilingual, and entry i - 3 is the one whose size entry i must
    // share, so reordering the table breaks this pairing.
    EXPECT_EQ(e.multilingual, i < 3) << e.short_id;
    if (i >= 3) {
      EXPECT_EQ(e.expected_size_bytes, kModelCatalog[i - 3].expected_size_bytes);
    }
  }
  // Literal figures anchor the table, since the ratio above would also hold if both sizes were
  // wrong by the same factor.
  EXPECT_EQ(model_entry(WhisperModelId::Small).expected_size_bytes, 466'000'000u);
  EXPECT_EQ(model_entry(WhisperModelId::TinyEn).min_size_bytes, 67'500'000u);
}

TEST(ModelCatalog, PathsAndUrls) {
  platform::fake::FakeApp app({"main"}, "/data/app");
  EXPECT_EQ(models_dir(app), std::filesystem::path("/data/app/models"));
  EXPECT_EQ(model_file_path(app, WhisperModelId::BaseEn), std::filesystem::path("/data/app/models/ggml-base.en.bin"));
  EXPECT_EQ(model_download_url("https://host/owner/repo/resolve/main", WhisperModelId::SmallEn),
            "https://host/owner/repo/resolve/main/ggml-small.en.bin");
  // Without a base argument a built-in base is used, so only the tail is compared.
  EXPECT_TRUE(model_download_url(WhisperModelId::Tiny).ends_with("/ggml-tiny.bin"));
}

TEST(ModelCatalog, ErrorTexts) {
  struct Case {
    WhisperError error;
    std::string text;
  };
  const std::vector<Case> cases = {
      {WhisperError::feature_disabled(), "local whisper feature is disabled in this build"},
      {WhisperError::model_not_found("/m/ggml-tiny.bin"), "model file not found: /m/ggml-tiny.bin"},
      {WhisperError::load_failed("bad magic"), "failed to load whisper context: bad magic"},
      {WhisperError::transcription_failed("x"), "transcription failed: x"},
      {WhisperError::invalid_model_id("base_multilingual"), "invalid model id: base_multilingual"},
      {WhisperError::invalid_model_id(""), "invalid model id: "},
  };
  for (const auto& c : cases) EXPECT_EQ(whisper_error_text(c.error), c.text);
}

}  // namespace
}  // namespace kavo::speech_models
