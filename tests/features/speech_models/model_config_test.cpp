/*
 * Covers the stored model choice from text to effect: parsing, the exact bytes written, loading
 * and saving in a data folder, and the model that finally applies. Parsing is strict and yields
 * nullopt for unusable text, while loading turns that, or a missing file, into the defaults. The
 * effective model is then the pinned one, or a recommendation drawn from the system's language and
 * memory when nothing is pinned.
 */
#include "features/speech_models/model_config.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/fake/fake_system_info.hpp"
#include "support/temp_dir.hpp"
#include "util/json.hpp"

namespace kavo::speech_models {
namespace {

using kavo::test::read_bytes;
using kavo::test::TempDir;
using kavo::test::write_bytes;

// Nothing selected and auto_recommend true, as the first row of the parse table spells out.
const ModelConfig kDefaults{};

TEST(ModelConfigRead, AcceptedFormsAndRefusals) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<ModelConfig> expected;  // nullopt: unusable
  };
  // The object form needs auto_recommend but may leave out selected; the array form needs exactly
  // two elements, selected first. Unknown keys are skipped, yet a key given twice spoils the whole
  // text even when it is an ignored one. Ids must be in the stored spelling, so "base.en" is
  // refused.
  const std::vector<Case> cases = {
      {"written default", "{\n  \"selected\": null,\n  \"auto_recommend\": true\n}", kDefaults},
      {"pinned", R"({"selected":"base_en","auto_recommend":false})", ModelConfig{WhisperModelId::BaseEn, false}},
      {"flag plays no part", R"({"selected":"small_en","auto_recommend":true})",
       ModelConfig{WhisperModelId::SmallEn, true}},
      {"selected absent", R"({"auto_recommend":false})", ModelConfig{std::nullopt, false}},
      {"keys in other order", R"({"auto_recommend":true,"selected":"tiny_multilingual"})",
       ModelConfig{WhisperModelId::Tiny, true}},
      {"other key skipped", R"({"selected":null,"auto_recommend":true,"x":{"y":[1,2]}})", kDefaults},
      {"array form", R"(["small_multilingual",false])", ModelConfig{WhisperModelId::Small, false}},
      {"array with null", R"([null,true])", kDefaults},
      {"white space around", " \n\t{\"auto_recommend\":true}\r\n ", kDefaults},
      {"only selected", R"({"selected":"base_en"})", std::nullopt},
      {"short id", R"({"selected":"base.en","auto_recommend":false})", std::nullopt},
      {"unknown stored id", R"({"selected":"medium_en","auto_recommend":false})", std::nullopt},
      {"selected a number", R"({"selected":1,"auto_recommend":false})", std::nullopt},
      {"flag a text", R"({"selected":null,"auto_recommend":"true"})", std::nullopt},
      {"flag a number", R"({"selected":null,"auto_recommend":1})", std::nullopt},
      {"flag null", R"({"selected":null,"auto_recommend":null})", std::nullopt},
      {"key twice", R"({"selected":null,"auto_recommend":true,"auto_recommend":true})", std::nullopt},
      {"ignored key twice", R"({"auto_recommend":true,"x":1,"x":2})", std::nullopt},
      {"array of one", R"([null])", std::nullopt},
      {"array of three", R"([null,true,1])", std::nullopt},
      {"a text", R"("tiny_en")", std::nullopt},
      {"empty", "", std::nullopt},
      {"trailing text", R"({"auto_recommend":true} x)", std::nullopt},
      {"byte-order mark", "\xEF\xBB\xBF{\"auto_recommend\":true}", std::nullopt},
      {"invalid UTF-8", "{\"auto_recommend\":true,\"x\":\"\xFF\"}", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_model_config(c.text), c.expected) << c.name;
}

// The file text has a two-space indent, selected first and no newline at the end. Changing any of
// that changes the bytes users have on disk.
TEST(ModelConfigWrite, GoldenBytes) {
  EXPECT_EQ(model_config_text(kDefaults), "{\n  \"selected\": null,\n  \"auto_recommend\": true\n}");
  EXPECT_EQ(model_config_text({WhisperModelId::TinyEn, false}),
            "{\n  \"selected\": \"tiny_en\",\n  \"auto_recommend\": false\n}");
  // Each catalogue entry must survive writing and reading back, which ties the writer's ids to the
  // ones the parser accepts.
  for (const auto& entry : kModelCatalog) {
    const ModelConfig cfg{entry.id, false};
    EXPECT_EQ(parse_model_config(model_config_text(cfg)), cfg) << entry.stored_id;
  }
}

TEST(ModelConfigFile, SaveLoadAndDamagedFile) {
  TempDir dir;
  const auto data = dir.path() / "nested" / "data";
  EXPECT_EQ(load_model_config(data), kDefaults);  // no file

  ASSERT_TRUE(save_model_config(data, {WhisperModelId::Base, false}));  // parents created
  EXPECT_EQ(read_bytes(data / "model_config.json"), "{\n  \"selected\": \"base_multilingual\",\n  \"auto_recommend\": false\n}");
  EXPECT_EQ(load_model_config(data), (ModelConfig{WhisperModelId::Base, false}));

  // Well-formed JSON that is still unusable, because it holds the short id instead of the stored
  // one.
  const std::string damaged = R"({"selected":"base.en","auto_recommend":false})";
  write_bytes(data / "model_config.json", damaged);
  // Loading falls back to the defaults without repairing the file; only the next save replaces the
  // damaged bytes.
  EXPECT_EQ(load_model_config(data), kDefaults);
  EXPECT_EQ(read_bytes(data / "model_config.json"), damaged);  // left as it is
  ASSERT_TRUE(save_model_config(data, kDefaults));
  EXPECT_EQ(read_bytes(data / "model_config.json"), model_config_text(kDefaults));
}

TEST(ModelConfigFile, SaveIntoAFileInTheWayFails) {
  TempDir dir;
  // A plain file sits where the data folder belongs, so the folder cannot be created and save must
  // report an error text.
  write_bytes(dir.path() / "data", "a file where the folder should be");
  auto saved = save_model_config(dir.path() / "data", kDefaults);
  ASSERT_FALSE(saved);
  EXPECT_FALSE(saved.error().empty());
}

TEST(EffectiveModel, PinnedElseRecommended) {
  platform::fake::FakeSystemInfo system;
  system.set_ui_languages({"ru-RU"});
  system.set_total_memory(6ULL << 30);
  // Russian as the UI language with 6 GiB of memory recommends the multilingual Base model.
  EXPECT_EQ(effective_model(kDefaults, system), WhisperModelId::Base);
  // A pinned model wins even while auto_recommend is true.
  EXPECT_EQ(effective_model({WhisperModelId::SmallEn, true}, system), WhisperModelId::SmallEn);

  TempDir dir;
  // The missing flag makes the whole file unusable, so its "base_en" is dropped too and the
  // recommendation, Base, applies instead of BaseEn.
  write_bytes(dir.path() / "model_config.json", R"({"selected":"base_en"})");  // unusable
  EXPECT_EQ(configured_model(dir.path(), system), WhisperModelId::Base);
  write_bytes(dir.path() / "model_config.json", R"({"selected":"tiny_en","auto_recommend":true})");
  EXPECT_EQ(configured_model(dir.path(), system), WhisperModelId::TinyEn);
}

// The JSON value orders its keys by bytes, auto_recommend before selected, unlike the file text,
// which puts selected first. Code that needs the file's bytes must therefore use
// model_config_text.
TEST(ModelConfigJson, KeysInByteOrder) {
  EXPECT_EQ(util::write_compact(model_config_json(kDefaults)), R"({"auto_recommend":true,"selected":null})");
  EXPECT_EQ(util::write_compact(model_config_json({WhisperModelId::BaseEn, false})),
            R"({"auto_recommend":false,"selected":"base_en"})");
}

}  // namespace
}  // namespace kavo::speech_models
