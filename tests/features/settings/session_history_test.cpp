/*
 * Runs the session history commands against a fake app whose data folder is a temporary directory,
 * then compares the answers and the bytes left on disk. Saving checks that the payload is a JSON
 * array but stores its text untouched, and reading gives that text back as a JSON string. Much of
 * the code sets up bad conditions, such as links, directories in a file's place, undecodable bytes
 * or no free descriptors, and checks that no stored history is lost. State passes between steps: a
 * failed read makes the next save of the same history fail until a read succeeds. The last part
 * runs the speech, local settings and history commands through one shared table of cases.
 */
#include "features/settings/session_history.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <vector>

#include "features/settings/local_settings.hpp"
#include "features/settings/stt_config.hpp"
#include "platform/fake/fake_app.hpp"
#include "util/json.hpp"
#include "support/no_free_descriptors.hpp"
#include "support/stderr_capture.hpp"
#include "support/temp_dir.hpp"

namespace kavo::settings {
namespace {

using kavo::test::NoFreeDescriptors;

namespace fs = std::filesystem;
using kavo::test::read_bytes;
using kavo::test::TempDir;
using kavo::test::write_bytes;

// Expected for payloads that parse as JSON but have another type at the top; payloads that do not
// parse get the parser's own message instead.
constexpr const char* kNotArray = "session history payload must be a JSON array";
constexpr const char* kTooManyFiles = "Too many open files (os error 24)";

TEST(SanitizeHistoryFileName, Table) {
  struct Case {
    std::string id;
    std::string stem;
  };
  // Letters, digits and the hyphen stay, and any other character becomes one underscore, counted
  // by character and not by byte. So the three bytes of one 3-byte character give a single
  // underscore, and "../../etc/passwd" gives six for "../../" and one for the last slash. The NUL
  // case passes its length because a plain literal would end at "a".
  const std::vector<Case> cases = {
      {"", ""},
      {"session-42", "session-42"},
      {"AZaz09-", "AZaz09-"},
      {"a.b", "a_b"},
      {"a_b", "a_b"},
      {"a/b", "a_b"},
      {"a\\b", "a_b"},
      {"..", "__"},
      {"../../etc/passwd", "______etc_passwd"},
      {"C:\\x", "C__x"},
      {" a\t", "_a_"},
      {"\xD1\x80\xD1\x83", "__"},                // two 2-byte characters
      {"\xE2\x82\xAC" "1", "_1"},                // one 3-byte character
      {"x\xF0\x9F\x98\x80y", "x_y"},             // one 4-byte character
      {std::string("a\0b", 3), "a_b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(sanitize_history_file_name(c.id), c.stem);
  }
  EXPECT_EQ(session_history_path("/data", "a.b"), fs::path("/data/session-histories/a_b.json"));
  // An empty id is not refused: its stem is empty, so the file name is the extension alone.
  EXPECT_EQ(session_history_path("/data", ""), fs::path("/data/session-histories/.json"));
}

class SessionHistory : public ::testing::Test {
protected:
  // Only a path. The fixture does not create the folder, so tests can check whether a command did.
  fs::path folder() const { return dir.path() / "session-histories"; }
  // The history arrives as a JSON string holding the text, not as a parsed array. The checks here
  // do not stop the test, so a placeholder is returned instead of reading a missing value; it
  // equals none of the texts that callers expect.
  std::string get(const std::string& id) {
    auto r = session_history_get(app, id);
    EXPECT_TRUE(r.has_value());
    EXPECT_TRUE(r && r->is_string());
    return r && r->is_string() ? r->get<std::string>() : "<not a string>";
  }
  // Finds the files set aside for one history by their name prefix. The folder must already exist,
  // because the directory iterator throws on a missing one.
  std::vector<fs::path> bad_files(const std::string& name) const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(folder())) {
      if (e.path().filename().string().starts_with(name + ".bad.")) out.push_back(e.path());
    }
    return out;
  }

  // Must be declared before app: members are initialised in this order, and app takes its data
  // folder from this directory. Destruction runs the other way, so the directory outlives the app.
  TempDir dir;
  platform::fake::FakeApp app{{}, dir.path()};
};

TEST_F(SessionHistory, NeverSavedAnswersEmptyArrayAndCreatesNothing) {
  EXPECT_EQ(get("s1"), "[]");
  EXPECT_FALSE(fs::exists(folder()));
}

TEST_F(SessionHistory, RoundTripIsByteForByte) {
  const std::vector<std::string> payloads = {
      "[]",
      " [ {\"q\" : \"hi\",\n\t\"a\":[1, 2.50, -0e0]} ]\r\n",
      "[\"\xD1\x80\xD1\x83\", \"\\u00e9\", {\"k\": null}]",
      R"([{"same":1,"same":2}])",  // repeated keys inside an opaque history are kept as sent
  };
  // All passes use the same id, so each save replaces the one before. The last three payloads have
  // 41, 31 and 21 bytes, so a tail left from a longer one would show up in the comparison.
  for (const auto& p : payloads) {
    SCOPED_TRACE(p);
    auto saved = session_history_save(app, "chat-1", p);
    ASSERT_TRUE(saved.has_value()) << saved.error();
    EXPECT_TRUE(saved->is_null());
    EXPECT_EQ(read_bytes(folder() / "chat-1.json"), p);
    EXPECT_EQ(get("chat-1"), p);
  }
}

TEST_F(SessionHistory, InvalidPayloadWritesNothing) {
  struct Case {
    std::string payload;
    std::string error;  // the reader's own message for a syntax error
  };
  const std::vector<Case> cases = {
      {R"({"a":1})", kNotArray},
      {R"({"a":1,"a":2})", kNotArray},
      {"5", kNotArray},
      {R"("[]")", kNotArray},
      {"null", kNotArray},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"not json", "expected ident at line 1 column 2"},
      {"[1,2", "EOF while parsing a list at line 1 column 4"},
      {"[] []", "trailing characters at line 1 column 4"},
      {"[1] x", "trailing characters at line 1 column 5"},
      {"[\n1,\n2 3]", "expected `,` or `]` at line 3 column 3"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"\xEF\xBB\xBF[]", "expected value at line 1 column 1"},
      {R"([{"a":1,"a":2}, x])", "expected value at line 1 column 17"},  // the syntax error, not the repeat
  };
  // With no earlier file: the folder is not even created.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    auto r = session_history_save(app, "s", c.payload);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.error);
    // Checked after each case, so validation has to come before any work on the disk, including
    // making the folder.
    EXPECT_FALSE(fs::exists(folder()));
  }
  // With an earlier file: it stays as it was.
  ASSERT_TRUE(session_history_save(app, "s", "[1]").has_value());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    EXPECT_FALSE(session_history_save(app, "s", c.payload).has_value());
    // The refused payload must not truncate or replace the earlier file, so its bytes are compared
    // after each refusal.
    EXPECT_EQ(read_bytes(folder() / "s.json"), "[1]");
  }
}

TEST_F(SessionHistory, IdsThatSanitiseAlikeShareAFile) {
  // Sanitising is not reversible: "a.b", "a_b" and "a/b" all map to a_b.json, so a save under one
  // id is what the others read.
  ASSERT_TRUE(session_history_save(app, "a.b", "[1]").has_value());
  EXPECT_EQ(get("a_b"), "[1]");
  EXPECT_EQ(get("a/b"), "[1]");
  ASSERT_TRUE(session_history_save(app, "", "[2]").has_value());
  EXPECT_EQ(read_bytes(folder() / ".json"), "[2]");
}

TEST_F(SessionHistory, HandEditedTextIsAnsweredUnchanged) {
  // Only a save checks for JSON. A read passes on whatever decodes as text, so this file is
  // neither refused nor set aside.
  write_bytes(folder() / "s.json", "not json at all {");
  EXPECT_EQ(get("s"), "not json at all {");
  EXPECT_TRUE(bad_files("s").empty());
}

TEST_F(SessionHistory, UndecodableFileIsMovedAside) {
  // The bytes FF and FE never occur in valid UTF-8, so this content cannot be answered as a JSON
  // string.
  const std::string broken = "[\"\xFF\xFE\"]";
  write_bytes(folder() / "s.json", broken);
  EXPECT_EQ(get("s"), "[]");
  // The file is renamed rather than copied: its old name is free again and its bytes live on under
  // the new one.
  EXPECT_FALSE(fs::exists(folder() / "s.json"));
  const auto bad = bad_files("s");
  ASSERT_EQ(bad.size(), 1u);
  EXPECT_EQ(read_bytes(bad[0]), broken);
  // The name ends with a millisecond time stamp.
  const std::string stamp = bad[0].filename().string().substr(std::string("s.bad.").size());
  // Checked separately because the search for a non-digit also finds nothing in an empty string,
  // so the next check alone would accept a missing stamp.
  EXPECT_FALSE(stamp.empty());
  EXPECT_EQ(stamp.find_first_not_of("0123456789"), std::string::npos);

  // A later save is not hindered and the moved file survives it.
  ASSERT_TRUE(session_history_save(app, "s", "[3]").has_value());
  EXPECT_EQ(get("s"), "[3]");
  EXPECT_EQ(read_bytes(bad[0]), broken);
}

TEST_F(SessionHistory, UnreadableFileStaysWhereItIs) {
  // Writing a file below s.json makes s.json a directory, so the path exists but reading it as a
  // file fails.
  write_bytes(folder() / "s.json" / "inside", "kept");  // exists, but cannot be read as a file
  EXPECT_EQ(get("s"), "[]");
  EXPECT_EQ(read_bytes(folder() / "s.json" / "inside"), "kept");
  // Only content that was read and could not be decoded is moved aside; a failed read leaves the
  // path alone.
  EXPECT_TRUE(bad_files("s").empty());
  auto refused = session_history_save(app, "s", "[4]");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "Is a directory (os error 21)");

  // With the directory gone nothing is left to protect, so the save goes through with no read in
  // between.
  fs::remove_all(folder() / "s.json");
  ASSERT_TRUE(session_history_save(app, "s", "[4]").has_value());
  EXPECT_EQ(get("s"), "[4]");
}

TEST_F(SessionHistory, FailedReadKeepsTheHistoryAndRefusesTheSaveBuiltOnIt) {
  write_bytes(folder() / "s.json", "[1,2]");
  {
    // Descriptors are short only while this object lives. The inner braces end it before the save
    // below, which therefore has descriptors available again.
    const NoFreeDescriptors full;
    EXPECT_EQ(get("s"), "[]");
  }
  // The page now holds only what came after the empty answer: saving it would lose the history.
  auto refused = session_history_save(app, "s", "[9]");
  ASSERT_FALSE(refused.has_value());
  // The save could open files by now, yet it reports the error of the earlier read. The failure is
  // remembered for this history, since the page was given "[]" and would otherwise replace "[1,2]"
  // with "[9]".
  EXPECT_EQ(refused.error(), kTooManyFiles);
  EXPECT_EQ(read_bytes(folder() / "s.json"), "[1,2]");
  // The refusal leaves neither a temporary file nor a copy set aside.
  EXPECT_EQ(kavo::test::entries(folder()), std::vector<std::string>{"s.json"});
  // Other sessions are not held off.
  ASSERT_TRUE(session_history_save(app, "t", "[5]").has_value());

  // This successful read lifts the refusal: the page has now seen the stored entries, and the save
  // after it may replace them. Without this step the next save would still be refused.
  EXPECT_EQ(get("s"), "[1,2]");
  ASSERT_TRUE(session_history_save(app, "s", "[1,2,3]").has_value());
  EXPECT_EQ(read_bytes(folder() / "s.json"), "[1,2,3]");
}

TEST_F(SessionHistory, LinksAreSetAsideNeverReadOrWrittenThrough) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& folder, const fs::path& outside)> plant;
    // True when a read meets the link first, false when the save does. Both commands have to deal
    // with the link on their own.
    bool read_first;
  };
  // `outside` holds the file s.json of another program.
  const std::vector<Case> cases = {
      {"file link", [](auto& folder, auto& outside) { fs::create_symlink(outside / "s.json", folder / "s.json"); },
       true},
      {"file link, saved unread",
       [](auto& folder, auto& outside) { fs::create_symlink(outside / "s.json", folder / "s.json"); }, false},
      {"link to a link",
       [](auto& folder, auto& outside) {
         // The link text "hop" is relative and resolves inside the folder, so s.json reaches the
         // outside file in two steps.
         fs::create_symlink(outside / "s.json", folder / "hop");
         fs::create_symlink("hop", folder / "s.json");
       },
       true},
      {"dangling link", [](auto& folder, auto& outside) { fs::create_symlink(outside / "new.json", folder / "s.json"); },
       false},
      {"folder link",
       [](auto& folder, auto& outside) {
         // The real folder has to go first, since a link cannot be created over an existing name.
         // The removal works because the folder is still empty.
         fs::remove(folder);
         fs::create_symlink(outside, folder);
       },
       true},
      {"folder link, saved unread",
       [](auto& folder, auto& outside) {
         fs::remove(folder);
         fs::create_symlink(outside, folder);
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    const fs::path outside = root.path() / "outside";
    write_bytes(outside / "s.json", "[\"secret\"]");
    // Hides the fixture's app. Each case gets its own root, so a link or a file set aside in one
    // case cannot be counted in another.
    platform::fake::FakeApp app({}, root.path() / "data");
    const fs::path folder = root.path() / "data" / "session-histories";
    fs::create_directories(folder);
    c.plant(folder, outside);

    if (c.read_first) {
      auto got = session_history_get(app, "s");
      ASSERT_TRUE(got.has_value());
      // The empty answer shows that the link was not followed, as its target holds a non-empty
      // array.
      EXPECT_EQ(*got, util::Json("[]"));
    }
    ASSERT_TRUE(session_history_save(app, "s", "[7]").has_value());
    EXPECT_EQ(read_bytes(outside / "s.json"), "[\"secret\"]");
    // For the dangling link this also shows that new.json was not created through it.
    EXPECT_EQ(kavo::test::entries(outside), std::vector<std::string>{"s.json"});
    EXPECT_FALSE(fs::is_symlink(folder));
    // symlink_status looks at the entry itself; the plain status call would follow a link and
    // report a regular file for it too.
    EXPECT_EQ(fs::symlink_status(folder / "s.json").type(), fs::file_type::regular);
    EXPECT_EQ(read_bytes(folder / "s.json"), "[7]");
    EXPECT_EQ(*session_history_get(app, "s"), util::Json("[7]"));
    // The link itself was kept aside, still pointing where it did.
    std::vector<fs::path> kept;
    // A folder link is set aside next to the folder, a file link inside it. Both places are
    // searched, and the sum must be exactly one. The "hop" link has another prefix and is not
    // counted.
    for (const auto& e : fs::directory_iterator(root.path() / "data")) {
      if (e.path().filename().string().starts_with("session-histories.bad.")) kept.push_back(e.path());
    }
    for (const auto& e : fs::directory_iterator(folder)) {
      if (e.path().filename().string().starts_with("s.bad.")) kept.push_back(e.path());
    }
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(fs::is_symlink(kept[0]));
  }
}

TEST_F(SessionHistory, DiagnosticLinesQuoteALongIdCut) {
  // The id has 1,048,576 characters, and since 'x' passes sanitising unchanged, the file name is
  // just as long plus its extension.
  const std::string id(1 << 20, 'x');  // its file name is too long to open
  kavo::test::StderrCapture err;
  EXPECT_EQ(get(id), "[]");
  const auto lines = err.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_LT(lines[0].size(), 400u);
  EXPECT_TRUE(lines[0].starts_with("[session_history] could not read ")) << lines[0];
  // The line gives the full length of the path it cuts: the folder, one slash, the id and five
  // characters for ".json". With a folder path of 40 characters that would be 40 + 1 + 1048576 + 5
  // = 1048622.
  EXPECT_NE(lines[0].find("... (" + std::to_string(folder().string().size() + 1 + id.size() + 5) + " bytes): File name too long"),
            std::string::npos)
      << lines[0];
}

TEST_F(SessionHistory, SaveClearsTempsOfInterruptedSavesOfThatHistory) {
  // Provides a process id whose process has ended: the child exits at once and is waited for. It
  // uses _exit so that it does not run the exit handlers or flush the buffers copied from the test
  // process.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  const std::string dead = std::to_string(child);
  write_bytes(folder() / ("s.json.tmp." + dead + ".1.0"), "[half");
  write_bytes(folder() / ("s.json.tmp." + std::to_string(::getpid()) + ".1.0"), "[half");
  write_bytes(folder() / ("t.json.tmp." + dead + ".1.0"), "[half");
  ASSERT_TRUE(session_history_save(app, "s", "[6]").has_value());
  // Both leftovers of s.json are gone, the one with the dead process id and the one with this
  // process's own id. The leftover of t.json belongs to another history and stays, though its
  // process is dead as well.
  EXPECT_EQ(kavo::test::entries(folder()), (std::vector<std::string>{"s.json", "t.json.tmp." + dead + ".1.0"}));
}

TEST_F(SessionHistory, SaveCreatesTheFolderAndMissingParents) {
  const fs::path data = dir.path() / "new" / "data";
  platform::fake::FakeApp fresh({}, data);
  ASSERT_TRUE(session_history_save(fresh, "s", "[5]").has_value());
  EXPECT_EQ(read_bytes(data / "session-histories" / "s.json"), "[5]");
}

TEST_F(SessionHistory, SaveFailureIsTheAnswer) {
  // The data folder is itself a regular file, so the history folder cannot be created below it.
  write_bytes(dir.path() / "file", "x");
  platform::fake::FakeApp broken({}, dir.path() / "file");
  auto r = session_history_save(broken, "s", "[]");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "Not a directory (os error 20)");
}

// Every file the settings and history commands write, with a command that reads
// it and one that saves it.
struct WriterCase {
  const char* name;
  std::string file;        // inside the data folder
  std::string seed;        // stored before the commands run
  std::string read_seed;   // the read command's answer for the seed
  // Differs from read_seed in each case, so a test can tell a default answer from a real read.
  std::string read_empty;  // the read command's answer when the file cannot be read
  std::function<platform::shell::CommandResult(platform::shell::App&)> read;
  std::function<platform::shell::CommandResult(platform::shell::App&)> save;
  std::string saved;  // the file's bytes after the save
  // False for the history, which sets links aside instead of following them.
  bool follows_links = true;  // a link at the file stays and its target is read and written
};

std::vector<WriterCase> writer_cases() {
  // Answers are compact JSON while the settings files are indented by two spaces, so each case
  // spells out both. The local settings seed holds one key: its 5 appears in read_seed, the
  // default 800 in read_empty, and the other four keys come from the defaults. History answers
  // have an extra pair of quotes because they are JSON strings.
  return {
      {"speech settings", "stt_config.json", R"({"mode":"cloud","language":"en"})",
       R"({"mode":"cloud","language":"en"})", R"({"mode":"cloud"})", [](auto& app) { return stt_get_mode(app); },
       [](auto& app) { return stt_set_mode(app, SttMode::Local); },
       "{\n  \"mode\": \"local\",\n  \"language\": \"en\"\n}"},
      {"local settings", "local_config.json", R"({"max_tts_chars_per_turn":5})",
       R"({"auto_escalation_enabled":false,"max_deep_research_per_session":2,"max_estimated_turn_cost_usd":0.02,)"
       R"("max_tts_chars_per_turn":5,"budget_caps_enabled":true})",
       R"({"auto_escalation_enabled":false,"max_deep_research_per_session":2,"max_estimated_turn_cost_usd":0.02,)"
       R"("max_tts_chars_per_turn":800,"budget_caps_enabled":true})",
       [](auto& app) { return local_config_get(app); },
       [](auto& app) { return local_config_set_auto_escalation(app, true); },
       "{\n  \"auto_escalation_enabled\": true,\n  \"max_deep_research_per_session\": 2,\n"
       "  \"max_estimated_turn_cost_usd\": 0.02,\n  \"max_tts_chars_per_turn\": 5,\n"
       "  \"budget_caps_enabled\": true\n}"},
      {"session history", "session-histories/s.json", "[1]", R"("[1]")", R"("[]")",
       [](auto& app) { return session_history_get(app, "s"); },
       [](auto& app) { return session_history_save(app, "s", "[1,2]"); }, "[1,2]", false},
  };
}

// Turns either outcome into one comparable string. No JSON text begins with "error: ", so a
// failure cannot pass for an answer.
std::string dump(const platform::shell::CommandResult& r) { return r ? r->dump() : "error: " + r.error(); }

TEST(SettingsFileWriters, ALinkedFileStaysALinkAndItsTargetGetsTheBytes) {
  for (const auto& c : writer_cases()) {
    if (!c.follows_links) continue;
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path data = dir.path() / "data";
    const fs::path target = dir.path() / "dotfiles" / fs::path(c.file).filename();
    write_bytes(target, c.seed);
    // Set explicitly so that the check after the save can tell whether the target kept its
    // permissions when its bytes were replaced.
    fs::permissions(target, fs::perms(0600));
    const fs::path link = data / c.file;
    fs::create_directories(link.parent_path());
    // A relative link text, such as ../dotfiles/stt_config.json. It resolves from the link's own
    // folder, and the later check wants this text unchanged, not merely a link to the same place.
    const fs::path text = fs::relative(target, link.parent_path());
    fs::create_symlink(text, link);
    platform::fake::FakeApp app({}, data);

    EXPECT_EQ(dump(c.read(app)), c.read_seed);
    auto saved = c.save(app);
    ASSERT_TRUE(saved.has_value()) << saved.error();
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), text);
    EXPECT_EQ(read_bytes(target), c.saved);
    EXPECT_EQ(fs::status(target).permissions(), fs::perms(0600));
    // The save leaves no temporary file beside the target.
    EXPECT_EQ(kavo::test::entries(target.parent_path()), std::vector<std::string>{target.filename().string()});
  }
}

TEST(SettingsFileWriters, AFailedReadAnswersTheDefaultAndNoSaveReplacesTheFile) {
  for (const auto& c : writer_cases()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path file = dir.path() / c.file;
    write_bytes(file, c.seed);
    platform::fake::FakeApp app({}, dir.path());
    {
      // Both commands run while descriptors are short: the read falls back to its default, but the
      // save has to report the error, because writing that default back would erase the seed.
      const NoFreeDescriptors full;
      EXPECT_EQ(dump(c.read(app)), c.read_empty);
      EXPECT_EQ(dump(c.save(app)), std::string("error: ") + kTooManyFiles);
    }
    EXPECT_EQ(read_bytes(file), c.seed);
    EXPECT_EQ(kavo::test::entries(file.parent_path()), std::vector<std::string>{file.filename().string()});

    // Has to come before the save: for the history, only a successful read lifts the refusal left
    // by the failed one.
    EXPECT_EQ(dump(c.read(app)), c.read_seed);
    ASSERT_TRUE(c.save(app).has_value());
    EXPECT_EQ(read_bytes(file), c.saved);
  }
}

}  // namespace
}  // namespace kavo::settings
