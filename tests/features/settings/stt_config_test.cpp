/*
 * Checks the speech settings record at three levels: loading and saving its file, reading a mode
 * argument, and the commands that join these. Loading accepts several JSON forms and turns
 * anything invalid into the defaults of the whole record, while saving writes one fixed form. The
 * setter commands load the record, change one field and save it, so what loading drops is gone
 * from the file after the next set. The last test runs two setters at once on the same file and
 * expects both changes to be kept.
 */
#include "features/settings/stt_config.hpp"

#include <gtest/gtest.h>

#include <barrier>
#include <optional>
#include <thread>

#include "platform/fake/fake_app.hpp"
#include "support/temp_dir.hpp"
#include "platform/shell/command_call.hpp"

namespace kavo::settings {
namespace {

using kavo::test::read_bytes;
using kavo::test::TempDir;
using kavo::test::write_bytes;
using util::Json;

// Cloud mode with no language, as the "defaults" case of the save test spells out.
const SttConfig kDefaults{};

// Builds an expected record; leaving out the language means absent, which differs from an empty
// string.
SttConfig cfg(SttMode mode, std::optional<std::string> language = std::nullopt) { return {mode, std::move(language)}; }

TEST(SttConfigLoad, AcceptedFormsAndRefusals) {
  struct Case {
    const char* name;
    std::optional<std::string> bytes;  // nullopt: no file
    SttConfig expected;
  };
  // The record may be an object or an array of mode and optional language, and the mode a string
  // or an object with one key whose value is null. Many invalid cases carry a good "local" or "en"
  // on purpose: if loading kept the good half of a bad document, the result would differ from the
  // defaults and the case would fail.
  const std::vector<Case> cases = {
      {"no file", std::nullopt, kDefaults},
      {"object local", R"({"mode":"local"})", cfg(SttMode::Local)},
      {"object with language", R"({"mode":"cloud","language":"en"})", cfg(SttMode::Cloud, "en")},
      {"language first", R"({"language":"de","mode":"local"})", cfg(SttMode::Local, "de")},
      {"null language is absent", R"({"mode":"local","language":null})", cfg(SttMode::Local)},
      {"empty language kept", R"({"mode":"local","language":""})", cfg(SttMode::Local, "")},
      {"auto language kept", R"({"mode":"local","language":"auto"})", cfg(SttMode::Local, "auto")},
      {"non-ASCII language", "{\"mode\":\"local\",\"language\":\"\xD1\x80\xD1\x83\"}", cfg(SttMode::Local, "\xD1\x80\xD1\x83")},
      {"one-key object mode", R"({"mode":{"local":null}})", cfg(SttMode::Local)},
      {"one-key object cloud", R"({"mode":{"cloud":null},"language":"en"})", cfg(SttMode::Cloud, "en")},
      {"unknown key skipped", R"({"mode":"local","extra":{"a":[1,2,{"b":null}]}})", cfg(SttMode::Local)},
      {"white space around", " \t\r\n{\"mode\":\"local\"}\n\t ", cfg(SttMode::Local)},
      {"pretty document", "{\n  \"mode\": \"local\",\n  \"language\": \"en\"\n}", cfg(SttMode::Local, "en")},
      {"array mode only", R"(["local"])", cfg(SttMode::Local)},
      {"array mode and language", R"(["local","en"])", cfg(SttMode::Local, "en")},
      {"array null language", R"(["local",null])", cfg(SttMode::Local)},
      {"array object mode", R"([{"local":null},"fr"])", cfg(SttMode::Local, "fr")},
      // Everything below is invalid and gives the defaults of the whole record.
      {"empty file", "", kDefaults},
      {"only language", R"({"language":"en"})", kDefaults},
      {"mode twice", R"({"mode":"local","mode":"local"})", kDefaults},
      {"language twice", R"({"mode":"local","language":"en","language":"en"})", kDefaults},
      {"trailing text", R"({"mode":"local"} x)", kDefaults},
      {"two values", R"({"mode":"local"}{"mode":"local"})", kDefaults},
      {"byte-order mark", "\xEF\xBB\xBF{\"mode\":\"local\"}", kDefaults},
      {"invalid UTF-8", "{\"mode\":\"local\",\"language\":\"\xFF\"}", kDefaults},
      {"syntax error", R"({"mode":"local",})", kDefaults},
      {"unterminated", R"({"mode":"local")", kDefaults},
      {"mode capitalised", R"({"mode":"Local","language":"en"})", kDefaults},
      {"mode auto", R"({"mode":"auto"})", kDefaults},
      {"mode number", R"({"mode":1})", kDefaults},
      {"mode null", R"({"mode":null,"language":"en"})", kDefaults},
      {"mode object with value", R"({"mode":{"local":1}})", kDefaults},
      {"mode object two keys", R"({"mode":{"local":null,"cloud":null}})", kDefaults},
      {"mode empty object", R"({"mode":{}})", kDefaults},
      {"mode object unknown key", R"({"mode":{"auto":null}})", kDefaults},
      {"language number", R"({"mode":"local","language":5})", kDefaults},
      {"language array", R"({"mode":"local","language":["en"]})", kDefaults},
      {"empty array", "[]", kDefaults},
      {"array too long", R"(["local","en","x"])", kDefaults},
      {"array null mode", R"([null])", kDefaults},
      {"array language number", R"(["local",1])", kDefaults},
      {"top-level string", R"("local")", kDefaults},
      {"top-level number", "5", kDefaults},
      {"top-level null", "null", kDefaults},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // Each case has a new directory, so the case without bytes really has no file to find.
    if (c.bytes) write_bytes(dir.path() / "stt_config.json", *c.bytes);
    EXPECT_EQ(load_stt_config(dir.path()), c.expected);
    if (c.bytes) {
      EXPECT_EQ(read_bytes(dir.path() / "stt_config.json"), *c.bytes) << "loading never writes";
    }
  }
}

TEST(SttConfigLoad, UnreadableFileGivesDefaults) {
  TempDir dir;
  // A directory in the file's place: the path exists, but reading it fails, which must end in the
  // defaults just as a missing file does.
  std::filesystem::create_directories(dir.path() / "stt_config.json");
  EXPECT_EQ(load_stt_config(dir.path()), kDefaults);
}

TEST(SttConfigSave, ExactBytes) {
  struct Case {
    const char* name;
    SttConfig cfg;
    std::string bytes;
  };
  // The mode comes first, then the language, indented by two spaces and with no newline at the
  // end. An absent language leaves out its key, while an empty one is written as "". Quotes,
  // backslashes and newlines are escaped, but UTF-8 characters are written as they are.
  const std::vector<Case> cases = {
      {"defaults", kDefaults, "{\n  \"mode\": \"cloud\"\n}"},
      {"local with language", cfg(SttMode::Local, "en"), "{\n  \"mode\": \"local\",\n  \"language\": \"en\"\n}"},
      {"empty language", cfg(SttMode::Cloud, ""), "{\n  \"mode\": \"cloud\",\n  \"language\": \"\"\n}"},
      {"escapes and UTF-8", cfg(SttMode::Local, "a\"b\\c\n\xD1\x80"),
       "{\n  \"mode\": \"local\",\n  \"language\": \"a\\\"b\\\\c\\n\xD1\x80\"\n}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto nested = dir.path() / "a" / "b";  // the folder and its parents are created
    ASSERT_TRUE(save_stt_config(nested, c.cfg).has_value());
    EXPECT_EQ(read_bytes(nested / "stt_config.json"), c.bytes);
    // Loading the file again ties the two directions together: what a save writes has to be
    // accepted and give an equal record.
    EXPECT_EQ(load_stt_config(nested), c.cfg);
  }
}

TEST(SttConfigSave, FailureIsReported) {
  TempDir dir;
  write_bytes(dir.path() / "file", "x");
  // The path runs through a regular file, so the folder "sub" cannot be made there.
  auto saved = save_stt_config(dir.path() / "file" / "sub", kDefaults);
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error(), "Not a directory (os error 20)");

  // The same obstacle met through a command, which has to answer with the save's error and not
  // with the record it meant to store.
  platform::fake::FakeApp app({}, dir.path() / "file");
  auto answer = stt_set_mode(app, SttMode::Local);
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), "Not a directory (os error 20)");

  // A folder in the file's place: the rename over it fails.
  std::filesystem::create_directories(dir.path() / "data" / "stt_config.json" / "inside");
  auto blocked = save_stt_config(dir.path() / "data", kDefaults);
  ASSERT_FALSE(blocked.has_value());
  EXPECT_EQ(blocked.error(), "Is a directory (os error 21)");
  // The failed save must not clear away the directory or what it contains.
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "data" / "stt_config.json" / "inside"));
}

TEST(SttMode, ReadsArgumentForms) {
  struct Case {
    const char* json;
    std::optional<SttMode> mode;
    std::string error;
  };
  // For an object the number of keys is checked before their names, so two valid names together
  // are refused as a map of the wrong size. With one key, an unknown name is refused as a variant,
  // and a known name still needs null as its value. Names are compared exactly: neither case nor a
  // leading space is forgiven.
  const std::vector<Case> cases = {
      {R"("local")", SttMode::Local, ""},
      {R"("cloud")", SttMode::Cloud, ""},
      {R"({"local":null})", SttMode::Local, ""},
      {R"({"cloud":null})", SttMode::Cloud, ""},
      {R"("LOCAL")", std::nullopt, "unknown variant `LOCAL`, expected `local` or `cloud`"},
      {R"("auto")", std::nullopt, "unknown variant `auto`, expected `local` or `cloud`"},
      {R"(" local")", std::nullopt, "unknown variant ` local`, expected `local` or `cloud`"},
      {R"({"Local":null})", std::nullopt, "unknown variant `Local`, expected `local` or `cloud`"},
      {R"({})", std::nullopt, "invalid value: map, expected map with a single key"},
      {R"({"local":null,"cloud":null})", std::nullopt, "invalid value: map, expected map with a single key"},
      {R"({"local":true})", std::nullopt, "invalid type: boolean `true`, expected unit"},
      {R"({"cloud":"x"})", std::nullopt, "invalid type: string \"x\", expected unit"},
      {"1", std::nullopt, "invalid type: integer `1`, expected string or map"},
      {"-2", std::nullopt, "invalid type: integer `-2`, expected string or map"},
      {"1.5", std::nullopt, "invalid type: floating point `1.5`, expected string or map"},
      {"1e21", std::nullopt, "invalid type: floating point `1e21`, expected string or map"},
      {"null", std::nullopt, "invalid type: null, expected string or map"},
      {"false", std::nullopt, "invalid type: boolean `false`, expected string or map"},
      {R"(["local"])", std::nullopt, "invalid type: sequence, expected string or map"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const Json v = Json::parse(c.json);
    auto mode = read_stt_mode(v);
    // A mode in the table means success is expected and the error column is not looked at; without
    // one, the message must match in full.
    if (c.mode) {
      ASSERT_TRUE(mode.has_value()) << mode.error();
      EXPECT_EQ(*mode, *c.mode);
    } else {
      ASSERT_FALSE(mode.has_value());
      EXPECT_EQ(mode.error(), c.error);
    }
  }
}

class SttCommands : public ::testing::Test {
protected:
  std::filesystem::path file() const { return dir.path() / "stt_config.json"; }
  // Gives the answer as compact JSON. A failed command is reported here with its error and yields
  // an empty string, so the test goes on without reading a missing value.
  std::string answer(const platform::shell::CommandResult& r) const {
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error());
    return r ? r->dump() : "";
  }

  // Declared before app, which is constructed with this directory's path as its data folder.
  TempDir dir;
  platform::fake::FakeApp app{{}, dir.path()};
};

TEST_F(SttCommands, NoFileAnswersDefaults) {
  EXPECT_EQ(answer(stt_get_mode(app)), R"({"mode":"cloud"})");
  // The "ru" is supplied by the language command when the record has no language. It is not part
  // of the record, as the mode command's answer above shows.
  EXPECT_EQ(answer(stt_get_language(app)), R"({"language":"ru"})");
  EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(SttCommands, DocumentWithoutModeIsIgnored) {
  // The mode is required, so the document is invalid as a whole and its "en" is not used either:
  // the language command answers "ru".
  write_bytes(file(), R"({"language":"en"})");
  EXPECT_EQ(answer(stt_get_mode(app)), R"({"mode":"cloud"})");
  EXPECT_EQ(answer(stt_get_language(app)), R"({"language":"ru"})");
}

TEST_F(SttCommands, SetModeKeepsLanguageAndWritesObjectForm) {
  // The array form is accepted as input, but the save always writes an object. The language has to
  // survive that change of form.
  write_bytes(file(), R"(["cloud","en"])");
  EXPECT_EQ(answer(stt_set_mode(app, SttMode::Local)), R"({"mode":"local","language":"en"})");
  EXPECT_EQ(read_bytes(file()), "{\n  \"mode\": \"local\",\n  \"language\": \"en\"\n}");
  EXPECT_EQ(answer(stt_get_mode(app)), R"({"mode":"local","language":"en"})");
}

TEST_F(SttCommands, SetModeOnBrokenDocumentStartsFromDefaults) {
  // The repeated mode makes the document invalid, so the setter starts from the defaults. The new
  // file has the mode just set, and the old "en" is gone.
  write_bytes(file(), R"({"mode":"local","language":"en","mode":"cloud"})");
  EXPECT_EQ(answer(stt_set_mode(app, SttMode::Local)), R"({"mode":"local"})");
  EXPECT_EQ(read_bytes(file()), "{\n  \"mode\": \"local\"\n}");
}

TEST_F(SttCommands, UnknownKeyDroppedOnNextSave) {
  // Loading skips the unknown key, so the record has no place for "theme" and the rewritten file
  // lacks it.
  write_bytes(file(), R"({"mode":"local","theme":"dark"})");
  EXPECT_EQ(answer(stt_set_language(app, "en")), R"({"mode":"local","language":"en"})");
  EXPECT_EQ(read_bytes(file()), "{\n  \"mode\": \"local\",\n  \"language\": \"en\"\n}");
}

TEST_F(SttCommands, SetLanguage) {
  struct Step {
    std::string language;
    std::string record;
    std::string get_language;
  };
  // Exactly "auto" clears the stored language, after which the language command answers "ru".
  // "Auto" and " de " are stored as given, with no trimming or change of case. An empty string
  // counts as a stored language and is answered as "", not as "ru".
  const std::vector<Step> steps = {
      {"en", R"({"mode":"cloud","language":"en"})", R"({"language":"en"})"},
      {"auto", R"({"mode":"cloud"})", R"({"language":"ru"})"},
      {"Auto", R"({"mode":"cloud","language":"Auto"})", R"({"language":"Auto"})"},
      {" de ", R"({"mode":"cloud","language":" de "})", R"({"language":" de "})"},
      {"", R"({"mode":"cloud","language":""})", R"({"language":""})"},
      {"auto", R"({"mode":"cloud"})", R"({"language":"ru"})"},
  };
  // The steps share one file and build on each other: the first "auto" has to remove the "en" of
  // the step before it, and the last one the empty string.
  for (const auto& s : steps) {
    SCOPED_TRACE(s.language);
    EXPECT_EQ(answer(stt_set_language(app, s.language)), s.record);
    EXPECT_EQ(answer(stt_get_language(app)), s.get_language);
  }
  EXPECT_EQ(read_bytes(file()), "{\n  \"mode\": \"cloud\"\n}");
}

TEST_F(SttCommands, ConcurrentSettersBothPersist) {
  // Each setter reads the record, changes its own field and writes it all back. If both read
  // before either wrote, the later write would undo the other's change. A single run could miss
  // that overlap, so it is tried 50 times.
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE(round);
    // Back to a record with neither change, so that a result left from the round before cannot
    // hide a lost one. Both threads of that round have been joined by now.
    write_bytes(file(), R"({"mode":"cloud"})");
    // Holds each thread until the other has arrived, so that the two commands start as close
    // together as possible.
    std::barrier start(2);
    std::thread a([&] {
      start.arrive_and_wait();
      EXPECT_TRUE(stt_set_mode(app, SttMode::Local).has_value());
    });
    std::thread b([&] {
      start.arrive_and_wait();
      EXPECT_TRUE(stt_set_language(app, "en").has_value());
    });
    a.join();
    b.join();
    // Both changes have to be there whichever setter ran first. The assertion ends the test at the
    // first round that lost one.
    ASSERT_EQ(load_stt_config(dir.path()), cfg(SttMode::Local, "en"));
  }
}

}  // namespace
}  // namespace kavo::settings
