// The catalogue, recommendation and configuration rows through the real table and dispatcher.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "features/speech_models/commands.hpp"
#include "features/speech_models/model_catalog.hpp"
#include "kavo_build_settings.hpp"
#include "support/command_call.hpp"
#include "support/temp_dir.hpp"
#include "util/json.hpp"

namespace kavo::speech_models {
namespace {

using kavo::test::read_bytes;
using kavo::test::TempDir;
using kavo::test::write_bytes;
using util::Json;

constexpr std::uint64_t kGiB = 1ULL << 30;

// The order of the members matters: app needs the path of dir, and driver needs app and fakes, so
// each is declared after what it uses. Destruction runs the other way round and removes the temp
// folder last.
struct Fixture {
  TempDir dir;
  platform::fake::FakeApp app{{"main", "popup"}, dir.path()};
  test::FakeServices fakes;
  test::CommandDriver driver{app, fakes};

  std::filesystem::path models() const { return dir.path() / "models"; }
  // Runs a command that is expected to succeed. A failure is recorded with EXPECT because ASSERT
  // cannot be used in a function that returns a value; the caller then gets a default Json and
  // carries on.
  Json ok(const std::string& name, Json args = Json::object()) {
    auto a = driver.call(name, std::move(args));
    EXPECT_TRUE(a.result) << name << ": " << test::fail_text(a.result);
    return a.result ? *a.result : Json();
  }
};

// A file of `size` bytes that takes no room on disk.
void sparse_file(const std::filesystem::path& path, std::uint64_t size) {
  // An ofstream does not create missing folders, so they have to be there before the file is
  // opened.
  std::filesystem::create_directories(path.parent_path());
  { std::ofstream(path, std::ios::binary); }
  // Needs an existing file, which the block above has created and closed. The added length reads
  // as zeros without being written out.
  std::filesystem::resize_file(path, size);
}

TEST(SpeechModelRows, ModesOfTheRows) {
  Fixture f;
  struct Case {
    std::string name;
    platform::shell::Mode mode;
  };
  const std::vector<Case> cases = {
      {"whisper_has_model", platform::shell::Mode::Sync},
      {"whisper_model_info", platform::shell::Mode::Sync},
      {"detect_os_locale_cmd", platform::shell::Mode::Sync},
      {"whisper_recommend_model", platform::shell::Mode::AsyncBlocking},
      {"whisper_get_model_config", platform::shell::Mode::AsyncBlocking},
      {"whisper_set_model_override", platform::shell::Mode::AsyncBlocking},
      {"whisper_clear_model_override", platform::shell::Mode::AsyncBlocking},
      {"whisper_download_model", platform::shell::Mode::Async},
  };
  for (const auto& c : cases) {
    // Counts the matches instead of stopping at the first, so a missing row and a duplicate row
    // both fail.
    int found = 0;
    for (const auto& row : f.driver.rows()) {
      if (row.name != c.name) continue;
      ++found;
      EXPECT_EQ(row.mode, c.mode) << c.name;
    }
    EXPECT_EQ(found, 1) << c.name;
  }
}

TEST(SpeechModelRows, HasModelLooksForABinExtension) {
  struct Case {
    const char* name;
    std::vector<std::string> files;  // under models/; a trailing "/" makes a folder
    bool expected;
  };
  // The extension alone decides, case included. To std::filesystem ".bin" is a name without an
  // extension, and "ggml-tiny.bin.partial" has the extension ".partial".
  const std::vector<Case> cases = {
      {"no models folder", {}, false},
      {"empty folder", {"./"}, false},
      {"only a partial download", {"ggml-tiny.bin.partial"}, false},
      {"upper-case extension", {"ggml-tiny.BIN"}, false},
      {"dot file named bin", {".bin"}, false},
      {"catalogue file", {"ggml-base.en.bin"}, true},
      {"any name, empty", {"notes.bin"}, true},
      {"a folder counts", {"weights.bin/"}, true},
      {"beside other files", {"a.txt", "b.partial", "x.bin"}, true},
  };
  for (const auto& c : cases) {
    // Each case gets its own temp folder, so a .bin file from one row cannot turn a later row
    // true.
    Fixture f;
    for (const auto& file : c.files) {
      if (file.ends_with("/")) {
        // For "./" this makes the models folder itself and leaves it empty, unlike the first row,
        // where the folder does not exist.
        std::filesystem::create_directories(f.models() / file);
      } else {
        // The files are empty, so the expected true results also show that the size plays no part
        // in this command.
        write_bytes(f.models() / file, "");
      }
    }
    EXPECT_EQ(f.ok("whisper_has_model"), Json(c.expected)) << c.name;
  }
}

TEST(SpeechModelRows, LocaleAndRecommendation) {
  Fixture f;
  f.fakes.system_info.set_ui_languages({"en-GB", "ru-RU"});
  // 16 GiB is the top tier, and "en-GB" picks its English form, small.en. Further down, 4 GiB with
  // a Russian locale gives the lowest tier in its multilingual form, tiny.
  f.fakes.system_info.set_total_memory(16 * kGiB);
  EXPECT_EQ(f.ok("detect_os_locale_cmd"), Json("en-GB"));
  EXPECT_EQ(f.ok("whisper_recommend_model"), Json("small.en"));
  f.fakes.system_info.set_ui_languages({});
  f.fakes.system_info.set_lang("ru_RU.UTF-8");
  f.fakes.system_info.set_total_memory(4 * kGiB);
  EXPECT_EQ(f.ok("detect_os_locale_cmd"), Json("ru-RU"));
  EXPECT_EQ(f.ok("whisper_recommend_model"), Json("tiny"));
}

// Takes one config file through its states: absent, pinned, kept through refused changes, cleared.
// Each step starts from the file the previous one left, so the order matters.
TEST(SpeechModelRows, OverrideSetGetClear) {
  Fixture f;
  f.fakes.system_info.set_ui_languages({"de-DE"});
  // 6 GiB with a German locale recommends "base". That differs from the "base.en" pinned below, so
  // a clear that kept the pin would be noticed.
  f.fakes.system_info.set_total_memory(6 * kGiB);
  const auto file = f.dir.path() / "model_config.json";

  EXPECT_EQ(f.ok("whisper_get_model_config"), Json::parse(R"({"auto_recommend":true,"selected":null})"));
  // Reading the defaults must not create the file.
  EXPECT_FALSE(std::filesystem::exists(file));

  // Ids have two spellings: the command takes "base.en", while the file and the reply hold
  // "base_en". That is why "base_en" is refused as input further down.
  auto set = f.driver.call("whisper_set_model_override", Json{{"modelId", "base.en"}});
  ASSERT_TRUE(set.result) << set.result.error();
  EXPECT_EQ(set.result->dump(), R"({"auto_recommend":false,"selected":"base_en"})");
  // Pins the exact bytes: two-space indent, "selected" first and no newline at the end. The reply
  // has its keys in the other order, so the two texts cannot be compared with each other.
  EXPECT_EQ(read_bytes(file), "{\n  \"selected\": \"base_en\",\n  \"auto_recommend\": false\n}");
  EXPECT_EQ(f.ok("whisper_get_model_config").dump(), R"({"auto_recommend":false,"selected":"base_en"})");

  // "tiny " with its trailing space shows that the input is not trimmed before it is matched.
  for (const std::string bad : {"base_en", "BASE", "", "tiny "}) {
    auto refused = f.driver.call("whisper_set_model_override", Json{{"modelId", bad}});
    ASSERT_FALSE(refused.result) << bad;
    EXPECT_EQ(refused.result.error(), "invalid model id: " + bad);
  }
  EXPECT_EQ(read_bytes(file), "{\n  \"selected\": \"base_en\",\n  \"auto_recommend\": false\n}");  // untouched

  auto missing = f.driver.call("whisper_set_model_override", Json::object());
  ASSERT_FALSE(missing.result);
  // A missing argument is a different failure from a bad id; here the message has to name the
  // missing key.
  EXPECT_NE(missing.result.error().find("modelId"), std::string::npos) << missing.result.error();

  // Clearing writes the defaults back instead of deleting the file. The reply carries the model
  // that now applies: with no pin left, the effective id equals the recommended one, and the
  // download address is built from it.
  const Json cleared = f.ok("whisper_clear_model_override");
  EXPECT_EQ(read_bytes(file), "{\n  \"selected\": null,\n  \"auto_recommend\": true\n}");
  EXPECT_EQ(cleared.dump(),
            R"({"config":{"auto_recommend":true,"selected":null},"download_url":")" +
                std::string(build_settings::kModelDownloadBaseUrl) +
                R"(/ggml-base.bin","effective_model_id":"base","recommended_model_id":"base"})");
}

TEST(SpeechModelRows, ClearFailsWhenTheFileCannotBeWritten) {
  Fixture f;
  std::filesystem::create_directories(f.dir.path() / "model_config.json");  // a folder in the way
  auto a = f.driver.call("whisper_clear_model_override");
  ASSERT_FALSE(a.result);
  // The failed write has to reach the caller as an error with some text; the wording is left open.
  EXPECT_FALSE(a.result.error().empty());
}

TEST(SpeechModelRows, ModelInfoOfTheEffectiveModel) {
  struct Case {
    const char* name;
    // Written to disk as it stands. The row without "auto_recommend" counts as unusable as a
    // whole, so its "selected" is ignored and the recommended tiny.en applies.
    std::optional<std::string> config;       // model_config.json
    std::optional<std::uint64_t> file_size;  // the effective model's file
    std::string model_id;
    // For tiny.en this turns true at 67'500'000 bytes and is still false at 67'499'999. A file
    // that does not exist is not ok either.
    bool size_ok;
  };
  // The machine recommends tiny.en.
  const std::vector<Case> cases = {
      {"no config, no file", std::nullopt, std::nullopt, "tiny.en", false},
      {"unusable config", R"({"selected":"base_en"})", std::nullopt, "tiny.en", false},
      {"pinned base.en, no file", R"({"selected":"base_en","auto_recommend":false})", std::nullopt, "base.en", false},
      {"at the minimum", std::nullopt, 67'500'000, "tiny.en", true},
      {"one byte short", std::nullopt, 67'499'999, "tiny.en", false},
      {"empty file", std::nullopt, 0, "tiny.en", false},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.fakes.system_info.set_ui_languages({"en-US"});
    // 2 GiB is tier 0, and with "en-US" that gives tiny.en. The rows without a usable pin rely on
    // it.
    f.fakes.system_info.set_total_memory(2 * kGiB);
    if (c.config) write_bytes(f.dir.path() / "model_config.json", *c.config);
    const auto path = f.models() / ("ggml-" + c.model_id + ".bin");
    if (c.file_size) sparse_file(path, *c.file_size);
    const Json info = f.ok("whisper_model_info");
    // The result of parse_model_id is used unchecked, so each model_id in the table has to be a
    // valid dotted id. The expected size comes from the catalogue, but the file sizes in the table
    // are fixed numbers and must be kept in step with it.
    const auto entry = model_entry(*parse_model_id(c.model_id));
    Json expected = Json::object();
    expected["expected_size_bytes"] = entry.expected_size_bytes;
    expected["file_path"] = path.string();
    // A missing file is reported as null and an empty one as 0, so a caller can tell them apart.
    expected["file_size_bytes"] = c.file_size ? Json(*c.file_size) : Json(nullptr);
    expected["model_id"] = c.model_id;
    expected["size_ok"] = c.size_ok;
    // Comparing the whole text also catches an extra or missing key, which checks of single fields
    // would let through.
    EXPECT_EQ(info.dump(), expected.dump()) << c.name;
  }
}

TEST(SpeechModelRows, ModelInfoFollowsLinks) {
  Fixture f;
  f.fakes.system_info.set_total_memory(2 * kGiB);
  f.fakes.system_info.set_ui_languages({"en"});
  sparse_file(f.dir.path() / "elsewhere.bin", 75'000'000);
  std::filesystem::create_directories(f.models());
  // The link carries the name of the recommended model while the data lies outside the models
  // folder. The size reported must be that of the target, 75'000'000 bytes, not the length of the
  // link.
  std::filesystem::create_symlink(f.dir.path() / "elsewhere.bin", f.models() / "ggml-tiny.en.bin");
  const Json info = f.ok("whisper_model_info");
  EXPECT_EQ(info["file_size_bytes"], Json(75'000'000u));
  EXPECT_EQ(info["size_ok"], Json(true));
}

TEST(SpeechModelRows, DownloadRefusesAnUnknownIdAndTouchesNothing) {
  Fixture f;
  for (const std::string bad : {"base_en", "Tiny", ""}) {
    auto a = f.driver.call("whisper_download_model", Json{{"modelId", bad}});
    ASSERT_FALSE(a.result) << bad;
    // This message says "model_id" with an underscore, while the override command says "model id".
    EXPECT_EQ(a.result.error(), "invalid model_id: " + bad);
  }
  // With no models folder made and no progress event sent, the id must have been checked before
  // any other work began.
  EXPECT_FALSE(std::filesystem::exists(f.models()));
  EXPECT_TRUE(f.app.events_named("kavo://whisper-download-progress").empty());
}

}  // namespace
}  // namespace kavo::speech_models

namespace kavo::speech_models {
namespace {

// Rows built without machine facts answer from the fallbacks.
TEST(SpeechModelRows, WithoutMachineFactsTheFallbacksApply) {
  kavo::test::TempDir dir;
  platform::fake::FakeApp app({"main"}, dir.path());
  auto rows = speech_models_commands({});
  // Calls the row's function directly, without the dispatcher the other tests use. That includes
  // whisper_recommend_model, whose row is AsyncBlocking but is still run through row.sync.
  auto run = [&](std::string_view name) {
    for (const auto& row : rows) {
      if (row.name != name) continue;
      const platform::shell::CommandBody body = util::Json::object();
      return std::get<platform::shell::CommandResult>(row.sync(platform::shell::CallInput{name, body, app}));
    }
    // An unknown name comes back as an error value, so the comparisons below fail with a result
    // instead of crashing.
    return platform::shell::CommandResult(std::unexpected("no row " + std::string(name)));
  };
  EXPECT_EQ(run("detect_os_locale_cmd"), platform::shell::CommandResult(util::Json("en-US")));
  // The fallback locale "en-US" is English and unknown memory falls in the lowest tier, which
  // together give tiny.en.
  EXPECT_EQ(run("whisper_recommend_model"), platform::shell::CommandResult(util::Json("tiny.en")));
  const auto info = run("whisper_model_info");
  ASSERT_TRUE(info);
  EXPECT_EQ((*info)["model_id"], util::Json("tiny.en"));
}

}  // namespace
}  // namespace kavo::speech_models
