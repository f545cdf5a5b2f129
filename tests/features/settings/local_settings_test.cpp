/*
 * Writes settings files into temporary folders and compares what the load, save, cap and command
 * functions make of them, byte for byte where the file format matters. The tests build up from
 * plain loading and saving, through the rules for a single cap, to the commands that load a
 * record, change one field and save it again. The expected records start from one set of defaults,
 * so a case states just the fields that differ. The closing tests cover simultaneous setters and
 * files that can't be read as a record, for the speech-to-text config as well.
 */
#include "features/settings/local_settings.hpp"

#include <gtest/gtest.h>

#include <barrier>
#include <cmath>
#include <functional>
#include <string>
#include <vector>
#include <limits>
#include <optional>
#include <thread>

#include "features/settings/stt_config.hpp"
#include "platform/fake/fake_app.hpp"
#include "support/temp_dir.hpp"
#include "platform/shell/command_call.hpp"

namespace kavo::settings {
namespace {

using kavo::test::read_bytes;
using kavo::test::TempDir;
using kavo::test::write_bytes;

// Doubles as the expected result for a missing file and for each refused document, since loading
// gives back a plain record and no error.
const LocalSettings kDefaults{};

// Pins key order, two-space indent and the absence of a final newline. It serves as load input
// too, and as the template in which the save test swaps the cost, so "0.02" must not appear
// earlier in the text than the cost value.
const std::string kDefaultBytes =
    "{\n"
    "  \"auto_escalation_enabled\": false,\n"
    "  \"max_deep_research_per_session\": 2,\n"
    "  \"max_estimated_turn_cost_usd\": 0.02,\n"
    "  \"max_tts_chars_per_turn\": 800,\n"
    "  \"budget_caps_enabled\": true\n"
    "}";

// Applies the change to a fresh default record, so comparing whole records also proves that the
// fields a case does not mention kept their defaults.
LocalSettings with(auto change) {
  LocalSettings s;
  change(s);
  return s;
}

TEST(LocalSettingsLoad, AcceptedFormsAndRefusals) {
  struct Case {
    const char* name;
    std::optional<std::string> bytes;  // nullopt: no file
    LocalSettings expected;
  };
  // Positional, in the order of the file's keys: escalation, research count, cost, characters,
  // caps switch. The array form of the file uses the same order, which is why
  // "[true,5,0.5,100,false]" must load as this record.
  const LocalSettings all{true, 5, 0.5, 100, false};
  // Loading checks type and width but not the ranges of the cap command: a cost of -3.5 and a
  // research count of 100 are kept. Counts must be integers that fit 32 bits, so 4294967295 loads
  // and 4294967296 does not. Many refused objects pair the bad value with a valid
  // "budget_caps_enabled":false; a loader that kept the good field would return false there
  // instead of the default true and fail the case.
  const std::vector<Case> cases = {
      {"no file", std::nullopt, kDefaults},
      {"empty object", "{}", kDefaults},
      {"empty array", "[]", kDefaults},
      {"one key", R"({"budget_caps_enabled":false})", with([](LocalSettings& s) { s.budget_caps_enabled = false; })},
      {"all keys any order",
       R"({"budget_caps_enabled":false,"max_tts_chars_per_turn":100,"max_estimated_turn_cost_usd":0.5,)"
       R"("max_deep_research_per_session":5,"auto_escalation_enabled":true})",
       all},
      {"unknown keys skipped", R"({"x":[1,{"y":null}],"auto_escalation_enabled":true,"z":"w"})",
       with([](LocalSettings& s) { s.auto_escalation_enabled = true; })},
      {"array prefix", "[true, 5]", with([](LocalSettings& s) {
         // Elements fill fields by position and a short array leaves the rest at their defaults,
         // so two elements set just these two fields.
         s.auto_escalation_enabled = true;
         s.max_deep_research_per_session = 5;
       })},
      {"array full", "[true,5,0.5,100,false]", all},
      {"integer cost", R"({"max_estimated_turn_cost_usd":5})", with([](LocalSettings& s) { s.max_estimated_turn_cost_usd = 5.0; })},
      {"exponent cost", R"({"max_estimated_turn_cost_usd":2.5e-1})",
       with([](LocalSettings& s) { s.max_estimated_turn_cost_usd = 0.25; })},
      {"negative cost kept", R"({"max_estimated_turn_cost_usd":-3.5})", with([](LocalSettings& s) { s.max_estimated_turn_cost_usd = -3.5; })},
      {"count out of command range kept", R"({"max_deep_research_per_session":100})",
       with([](LocalSettings& s) { s.max_deep_research_per_session = 100; })},
      {"largest count", R"({"max_tts_chars_per_turn":4294967295})",
       with([](LocalSettings& s) { s.max_tts_chars_per_turn = 4294967295u; })},
      {"white space around", " \n\t{\"max_tts_chars_per_turn\":0}\r\n ", with([](LocalSettings& s) { s.max_tts_chars_per_turn = 0; })},
      {"saved defaults", kDefaultBytes, kDefaults},
      // Everything below is invalid and gives the defaults of all five fields.
      {"count as float", R"({"budget_caps_enabled":false,"max_tts_chars_per_turn":800.0})", kDefaults},
      {"count with exponent", R"({"budget_caps_enabled":false,"max_tts_chars_per_turn":8e2})", kDefaults},
      {"negative count", R"({"budget_caps_enabled":false,"max_tts_chars_per_turn":-5})", kDefaults},
      {"count too large", R"({"budget_caps_enabled":false,"max_tts_chars_per_turn":4294967296})", kDefaults},
      {"null count", R"({"budget_caps_enabled":false,"max_tts_chars_per_turn":null})", kDefaults},
      {"null cost", R"({"budget_caps_enabled":false,"max_estimated_turn_cost_usd":null})", kDefaults},
      {"text cost", R"({"budget_caps_enabled":false,"max_estimated_turn_cost_usd":"0.02"})", kDefaults},
      {"null boolean", R"({"max_tts_chars_per_turn":5,"budget_caps_enabled":null})", kDefaults},
      {"number as boolean", R"({"max_tts_chars_per_turn":5,"auto_escalation_enabled":1})", kDefaults},
      {"text as boolean", R"({"max_tts_chars_per_turn":5,"auto_escalation_enabled":"true"})", kDefaults},
      {"key twice", R"({"budget_caps_enabled":false,"budget_caps_enabled":false})", kDefaults},
      {"six elements", "[true,5,0.5,100,false,1]", kDefaults},
      {"array wrong type", "[true,\"5\"]", kDefaults},
      {"trailing text", R"({"budget_caps_enabled":false} 1)", kDefaults},
      {"byte-order mark", "\xEF\xBB\xBF{\"budget_caps_enabled\":false}", kDefaults},
      {"invalid UTF-8", "{\"budget_caps_enabled\":false,\"x\":\"\xC0\xAF\"}", kDefaults},
      {"syntax error", R"({"budget_caps_enabled":false)", kDefaults},
      {"empty file", "", kDefaults},
      {"top-level number", "5", kDefaults},
      {"top-level text", R"("x")", kDefaults},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // The "no file" case leaves the folder empty, unlike "empty file", which writes zero bytes;
    // both must give the defaults.
    if (c.bytes) write_bytes(dir.path() / "local_config.json", *c.bytes);
    EXPECT_EQ(load_local_settings(dir.path()), c.expected);
  }
}

TEST(LocalSettingsSave, ExactBytes) {
  struct Case {
    const char* name;
    LocalSettings settings;
    // The cost as it must appear in the file. Whole numbers keep a decimal part, so 1 is written
    // as "1.0".
    std::string cost_text;
  };
  const std::vector<Case> cases = {
      {"defaults", kDefaults, "0.02"},
      {"one dollar", with([](LocalSettings& s) { s.max_estimated_turn_cost_usd = 1.0; }), "1.0"},
      {"zero", with([](LocalSettings& s) { s.max_estimated_turn_cost_usd = 0.0; }), "0.0"},
      {"rounded", with([](LocalSettings& s) { s.max_estimated_turn_cost_usd = 0.013; }), "0.013"},
      {"hand-edited", with([](LocalSettings& s) { s.max_estimated_turn_cost_usd = 5.0; }), "5.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // Neither folder exists yet, so the save has to create the whole path.
    const auto nested = dir.path() / "a" / "b";
    ASSERT_TRUE(save_local_settings(nested, c.settings).has_value());
    std::string expected = kDefaultBytes;
    // The 4 is the length of "0.02"; for a cost of 5 the line becomes
    // "max_estimated_turn_cost_usd": 5.0 and the other bytes stay as in the defaults.
    expected.replace(expected.find("0.02"), 4, c.cost_text);
    EXPECT_EQ(read_bytes(nested / "local_config.json"), expected);
    // The round trip includes a cost of 5.0, above what the cap command allows, so neither saving
    // nor loading may clamp.
    EXPECT_EQ(load_local_settings(nested), c.settings);
  }
  TempDir dir;
  // Differs from the defaults in all five fields, so a field written from a default or under the
  // wrong key shows up.
  ASSERT_TRUE(save_local_settings(dir.path(), {true, 20, 0.25, 2000, false}).has_value());
  EXPECT_EQ(read_bytes(dir.path() / "local_config.json"),
            "{\n  \"auto_escalation_enabled\": true,\n  \"max_deep_research_per_session\": 20,\n"
            "  \"max_estimated_turn_cost_usd\": 0.25,\n  \"max_tts_chars_per_turn\": 2000,\n"
            "  \"budget_caps_enabled\": false\n}");
}

// Pins the ranges and rounding of each cap: characters 0 to 2000, research 0 to 20, cost 0 to 1 in
// steps of 0.001. Halves round up, so 800.5 gives 801 and 2.5 gives 3, where rounding to even
// would give 800 and 2. The 1e300 case needs the clamp to come before the conversion to a 32-bit
// count, because converting an out-of-range double is undefined.
TEST(BudgetCap, ClampsAndRounds) {
  struct Case {
    std::string key;
    double value;
    LocalSettings expected;
  };
  auto chars = [](std::uint32_t n) { return with([n](LocalSettings& s) { s.max_tts_chars_per_turn = n; }); };
  auto research = [](std::uint32_t n) { return with([n](LocalSettings& s) { s.max_deep_research_per_session = n; }); };
  auto cost = [](double d) { return with([d](LocalSettings& s) { s.max_estimated_turn_cost_usd = d; }); };
  const std::vector<Case> cases = {
      {"max_tts_chars_per_turn", 800.5, chars(801)},
      {"max_tts_chars_per_turn", 2500, chars(2000)},
      {"max_tts_chars_per_turn", 2000, chars(2000)},
      {"max_tts_chars_per_turn", -3, chars(0)},
      {"max_tts_chars_per_turn", 0.4, chars(0)},
      {"max_tts_chars_per_turn", 1e300, chars(2000)},
      {"max_deep_research_per_session", 2.5, research(3)},
      {"max_deep_research_per_session", 20.4, research(20)},
      {"max_deep_research_per_session", 1000000, research(20)},
      {"max_deep_research_per_session", 0, research(0)},
      {"max_estimated_turn_cost_usd", 1.7, cost(1.0)},
      {"max_estimated_turn_cost_usd", -1, cost(0.0)},
      {"max_estimated_turn_cost_usd", 0.25, cost(0.25)},
      {"max_estimated_turn_cost_usd", 0.0125, cost(0.013)},
      {"max_estimated_turn_cost_usd", 0.0004, cost(0.0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key + " " + std::to_string(c.value));
    LocalSettings s;
    ASSERT_TRUE(apply_budget_cap(s, c.key, c.value).has_value());
    EXPECT_EQ(s, c.expected);
    // Equality treats -0.0 and 0.0 as the same, so the comparison above can't notice a cost of -1
    // that was clamped to negative zero.
    EXPECT_FALSE(std::signbit(s.max_estimated_turn_cost_usd));
  }
}

// Gives each command test its own folder and an app whose data folder it is, so the tests can seed
// or inspect the file directly while the commands work on it.
class LocalConfigCommands : public ::testing::Test {
protected:
  std::filesystem::path file() const { return dir.path() / "local_config.json"; }
  // Returns the compact JSON text, so comparisons cover key order as well as values. A failed
  // command is reported with its error and yields an empty string instead of reading a result that
  // isn't there.
  std::string answer(const platform::shell::CommandResult& r) const {
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error());
    return r ? r->dump() : "";
  }

  // Must be declared before the app: members are built in this order and the app takes its path.
  // Destruction runs in reverse, so the folder outlives the app.
  TempDir dir;
  platform::fake::FakeApp app{{}, dir.path()};
};

TEST_F(LocalConfigCommands, GetWithoutFileAnswersDefaults) {
  EXPECT_EQ(answer(local_config_get(app)),
            R"({"auto_escalation_enabled":false,"max_deep_research_per_session":2,"max_estimated_turn_cost_usd":0.02,)"
            R"("max_tts_chars_per_turn":800,"budget_caps_enabled":true})");
  // Reading must not create the file as a side effect.
  EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(LocalConfigCommands, SettersAnswerAndSaveTheWholeRecord) {
  EXPECT_EQ(answer(local_config_set_auto_escalation(app, true)),
            R"({"auto_escalation_enabled":true,"max_deep_research_per_session":2,"max_estimated_turn_cost_usd":0.02,)"
            R"("max_tts_chars_per_turn":800,"budget_caps_enabled":true})");
  // Escalation is still true in this answer although the call sets another field: each setter
  // starts from what the previous one saved.
  EXPECT_EQ(answer(local_config_set_budget_caps_enabled(app, false)),
            R"({"auto_escalation_enabled":true,"max_deep_research_per_session":2,"max_estimated_turn_cost_usd":0.02,)"
            R"("max_tts_chars_per_turn":800,"budget_caps_enabled":false})");
  // The request of 1.7 is clamped, and the answer carries the stored 1.0, not the value asked for.
  EXPECT_EQ(answer(local_config_set_budget_cap(app, "max_estimated_turn_cost_usd", 1.7)),
            R"({"auto_escalation_enabled":true,"max_deep_research_per_session":2,"max_estimated_turn_cost_usd":1.0,)"
            R"("max_tts_chars_per_turn":800,"budget_caps_enabled":false})");
  EXPECT_EQ(read_bytes(file()),
            "{\n  \"auto_escalation_enabled\": true,\n  \"max_deep_research_per_session\": 2,\n"
            "  \"max_estimated_turn_cost_usd\": 1.0,\n  \"max_tts_chars_per_turn\": 800,\n"
            "  \"budget_caps_enabled\": false\n}");
}

TEST_F(LocalConfigCommands, HandEditedValuesSurviveAnotherCap) {
  // Both values lie outside the cap ranges (1 and 20). Changing a different cap must clamp only
  // the key it names, and the keys absent here are written out with their defaults.
  write_bytes(file(), R"({"max_estimated_turn_cost_usd":5.0,"max_deep_research_per_session":100})");
  ASSERT_TRUE(local_config_set_budget_cap(app, "max_tts_chars_per_turn", 10).has_value());
  EXPECT_EQ(read_bytes(file()),
            "{\n  \"auto_escalation_enabled\": false,\n  \"max_deep_research_per_session\": 100,\n"
            "  \"max_estimated_turn_cost_usd\": 5.0,\n  \"max_tts_chars_per_turn\": 10,\n"
            "  \"budget_caps_enabled\": true\n}");
}

TEST_F(LocalConfigCommands, RefusedCapLeavesFileUntouched) {
  const std::string original = R"({"budget_caps_enabled":false})";
  write_bytes(file(), original);
  struct Case {
    std::string key;
    double value;
    std::string error;
  };
  // Keys are matched exactly, including case, and a boolean field is not a cap. The last case has
  // both a bad key and a bad value and expects the finite error, which fixes the order of the
  // checks: value first, then key.
  const std::vector<Case> cases = {
      {"MAX_TTS_CHARS_PER_TURN", 5, "unsupported budget cap key: MAX_TTS_CHARS_PER_TURN"},
      {"budget_caps_enabled", 1, "unsupported budget cap key: budget_caps_enabled"},
      {"", 1, "unsupported budget cap key: "},
      {"max_tts_chars_per_turn", std::numeric_limits<double>::quiet_NaN(), "budget cap value must be finite"},
      {"max_tts_chars_per_turn", std::numeric_limits<double>::infinity(), "budget cap value must be finite"},
      {"nope", -std::numeric_limits<double>::infinity(), "budget cap value must be finite"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    auto r = local_config_set_budget_cap(app, c.key, c.value);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.error);
    // The original is compact and has a single key, so even a save that changed no value would
    // show, as it would rewrite the file with five indented lines.
    EXPECT_EQ(read_bytes(file()), original);
  }
}

TEST_F(LocalConfigCommands, SaveFailureIsTheAnswer) {
  write_bytes(dir.path() / "file", "x");
  // The data folder is a regular file, so opening a path beneath it fails with ENOTDIR, which is
  // 20 on Linux. The system's error text must come back as the command's error.
  platform::fake::FakeApp broken({}, dir.path() / "file");
  auto r = local_config_set_auto_escalation(broken, true);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "Not a directory (os error 20)");
}

// Each setter loads the record, changes one field and saves the whole. If two overlapped, the
// later save would write back the other's old value; with the escalation setter saving last from a
// stale load, the 42 would revert to 800. Many rounds are run because such an overlap depends on
// timing.
TEST_F(LocalConfigCommands, ConcurrentSettersBothPersist) {
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE(round);
    // Back to defaults, so a value left from the previous round can't hide a lost change in this
    // one.
    write_bytes(file(), "{}");
    // Holds the three threads until all have arrived, so that their calls start as close together
    // as possible.
    std::barrier start(3);
    std::thread a([&] {
      start.arrive_and_wait();
      EXPECT_TRUE(local_config_set_auto_escalation(app, true).has_value());
    });
    std::thread b([&] {
      start.arrive_and_wait();
      EXPECT_TRUE(local_config_set_budget_caps_enabled(app, false).has_value());
    });
    std::thread c([&] {
      start.arrive_and_wait();
      EXPECT_TRUE(local_config_set_budget_cap(app, "max_tts_chars_per_turn", 42).has_value());
    });
    a.join();
    b.join();
    c.join();
    const LocalSettings s = load_local_settings(dir.path());
    ASSERT_TRUE(s.auto_escalation_enabled);
    ASSERT_FALSE(s.budget_caps_enabled);
    ASSERT_EQ(s.max_tts_chars_per_turn, 42u);
  }
}

// A settings file that holds no record is set aside before the change saves a fresh one,
// so what the user had there is still on disk; a good file is simply updated.
TEST(DamagedSettingsFiles, AreSetAsideBeforeTheNextSave) {
  struct Case {
    std::string name;
    std::string file;
    std::string content;
    // Any command that saves the file under test; its own success is required even when the old
    // content was damaged.
    std::function<platform::shell::CommandResult(platform::shell::App&)> change;
    bool damaged;
  };
  const auto local = [](platform::shell::App& app) { return local_config_set_auto_escalation(app, true); };
  const auto stt = [](platform::shell::App& app) { return stt_set_mode(app, SttMode::Local); };
  // Damaged covers more than broken syntax: valid JSON with a wrong type, a sixth array element or
  // an unknown mode holds no record either.
  const std::vector<Case> cases = {
      {"local: not JSON", "local_config.json", "{\"auto_escalation_enabled\": tru", local, true},
      {"local: a field of the wrong type", "local_config.json", R"({"max_tts_chars_per_turn":"many"})", local, true},
      {"local: too many fields", "local_config.json", "[true,1,0.5,10,true,9]", local, true},
      {"local: a good file", "local_config.json", R"({"max_tts_chars_per_turn":99})", local, false},
      {"stt: not JSON", "stt_config.json", "\x01\x02garbage", stt, true},
      {"stt: an unknown mode", "stt_config.json", R"({"mode":"telepathy","language":"de"})", stt, true},
      {"stt: a good file", "stt_config.json", R"({"mode":"cloud","language":"de"})", stt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    platform::fake::FakeApp app{{}, dir.path()};
    write_bytes(dir.path() / c.file, c.content);
    ASSERT_TRUE(c.change(app).has_value());
    std::vector<std::string> aside;
    // Collects whatever else is in the folder, so a leftover temporary file would fail the case
    // too, for good and damaged files alike.
    for (const auto& name : kavo::test::entries(dir.path()))
      if (name != c.file) aside.push_back(name);
    if (c.damaged) {
      ASSERT_EQ(aside.size(), 1u);
      // For "local_config.json" the stem is "local_config", so the copy must start with
      // "local_config.bad."; what follows that prefix is left open.
      const std::string stem = c.file.substr(0, c.file.find('.'));
      EXPECT_TRUE(aside[0].starts_with(stem + ".bad.")) << aside[0];
      EXPECT_EQ(read_bytes(dir.path() / aside[0]), c.content);
    } else {
      EXPECT_EQ(aside, std::vector<std::string>{});
    }
  }
  // A good file keeps what the change did not touch.
  TempDir dir;
  platform::fake::FakeApp app{{}, dir.path()};
  write_bytes(dir.path() / "stt_config.json", R"({"mode":"cloud","language":"de"})");
  ASSERT_TRUE(stt_set_mode(app, SttMode::Local).has_value());
  // The mode moves from cloud to local while the language "de", which the command was not given,
  // has to survive.
  EXPECT_EQ(load_stt_config(dir.path()), (SttConfig{SttMode::Local, "de"}));
}

}  // namespace
}  // namespace kavo::settings
