/*
 * Saves and loads the game detection store in real temporary folders, checking the returned
 * values, the exact bytes and the names left in the folder. A save writes a temporary file and
 * renames it over the store. A load gives the default when the file is missing, and also when it
 * is damaged, after moving the damaged file to a name built from the clock. A file that can't be
 * read stays in place, and a save after such a failed load is refused so that the default can't
 * replace the user's data.
 */
#include "features/games/game_detection_store.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "games_test_support.hpp"
#include "platform/fake/fake_clock.hpp"
#include "support/no_free_descriptors.hpp"
#include "support/stderr_capture.hpp"
#include "support/temp_dir.hpp"

namespace kavo::games {
namespace {

using kavo::test::NoFreeDescriptors;

using kavo::test::entries;
using kavo::platform::fake::FakeClock;
using kavo::test::read_bytes;
using kavo::test::TempDir;
using kavo::test::StderrCapture;
using kavo::test::write_bytes;

// The odd last digits set a time taken from the clock apart from the round updated_at that
// full_store carries.
constexpr std::uint64_t kNow = 1'700'000'000'123;

// Paired with kFullStoreBytes below: a change to one needs the same change in the other. The first
// binding fills every optional field and the second leaves them all out. The names bring in
// quotes, accented letters and a control character to exercise the escaping.
GameDetectionStore full_store() {
  GameDetectionStore s;
  s.version = 1;
  s.updated_at = 1700000000000;
  s.user_bindings.push_back({"g-1", "Dota \"2\"", 570, "Dota2.EXE", "dota2", R"(C:\Games\Dota 2\Dota2.EXE)",
                             R"(C:\Games\Dota 2)", BindingSource::ManualExe, 10, 20, 30});
  s.user_bindings.push_back({"g-2", "Jeux été\x1f", std::nullopt, "x.exe", "x", std::nullopt, std::nullopt,
                             BindingSource::Seed, 1, 2, std::nullopt});
  // The expiry is the creation time plus one day in milliseconds: 5 + 86,400,000 = 86,400,005.
  s.ignored_processes.push_back({"helper.exe", R"(D:\Tools\helper.exe)", IgnoreMode::IgnoreOnce, 5, 86400005});
  s.ignored_processes.push_back({"other.exe", std::nullopt, IgnoreMode::NeverAsk, 6, std::nullopt});
  // The source of a scan root is free text, unlike that of a binding, which must be one of a fixed
  // set of words.
  s.scan_roots.push_back({"E:/Library", "anything at all", true, 7});
  return s;
}

constexpr std::string_view kFullStoreBytes = R"({
  "version": 1,
  "updated_at": 1700000000000,
  "user_bindings": [
    {
      "game_id": "g-1",
      "game_name": "Dota \"2\"",
      "igdb_id": 570,
      "executable_name": "Dota2.EXE",
      "normalized_executable_name": "dota2",
      "executable_path": "C:\\Games\\Dota 2\\Dota2.EXE",
      "install_dir": "C:\\Games\\Dota 2",
      "source": "manual_exe",
      "created_at": 10,
      "updated_at": 20,
      "last_seen_running_at": 30
    },
    {
      "game_id": "g-2",
      "game_name": "Jeux été\u001f",
      "executable_name": "x.exe",
      "normalized_executable_name": "x",
      "source": "seed",
      "created_at": 1,
      "updated_at": 2
    }
  ],
  "ignored_processes": [
    {
      "executable_name": "helper.exe",
      "executable_path": "D:\\Tools\\helper.exe",
      "mode": "ignore_once",
      "created_at": 5,
      "expires_at": 86400005
    },
    {
      "executable_name": "other.exe",
      "mode": "never_ask",
      "created_at": 6
    }
  ],
  "scan_roots": [
    {
      "path": "E:/Library",
      "source": "anything at all",
      "enabled": true,
      "created_at": 7
    }
  ]
})";

TEST(GameDetectionStore, SaveWritesTheExactLayoutAndLoadsItBack) {
  TempDir tmp;
  const auto dir = tmp.path() / "nested" / "data";  // does not exist yet
  // This is the very name a save uses for its temporary file. The old content has to be
  // overwritten, not appended to or treated as an obstacle.
  write_bytes(tmp.path() / "nested" / "data" / "game-detection.v1.tmp", "stale leftover");
  ASSERT_TRUE(save_game_detection_store(dir, full_store()));

  EXPECT_EQ(read_bytes(dir / "game-detection.v1.json"), kFullStoreBytes);
  EXPECT_EQ(entries(dir), std::vector<std::string>{"game-detection.v1.json"});  // temp renamed over

  // The clock differs from the saved updated_at, so the equality below also shows that loading
  // does not stamp the store anew.
  FakeClock clock(kNow);
  EXPECT_EQ(load_game_detection_store(dir, clock), full_store());
}

TEST(GameDetectionStore, MissingFileGivesDefaultStampedNowAndCreatesNothing) {
  TempDir tmp;
  const auto dir = tmp.path() / "absent";
  FakeClock clock(kNow);
  // Neither the file nor its folder exists. Loading only reads, so the folder must still be absent
  // afterwards.
  const auto store = load_game_detection_store(dir, clock);
  EXPECT_EQ(store, default_game_detection_store(kNow));
  EXPECT_EQ(store.version, 1u);
  EXPECT_EQ(store.updated_at, kNow);
  EXPECT_FALSE(std::filesystem::exists(dir));
  EXPECT_TRUE(entries(tmp.path()).empty());
}

TEST(GameDetectionStore, DefaultStoreUsesTheSystemClock) {
  TempDir tmp;
  // The exact time can't be known in advance, so the stamp is held between a reading taken before
  // the load and one taken after it.
  const auto before = util::now_unix_ms();
  const auto store = load_game_detection_store(tmp.path());
  EXPECT_GE(store.updated_at, before);
  EXPECT_LE(store.updated_at, util::now_unix_ms());
}

// Each text is loaded and then saved again, which shows both what the parser accepts and what is
// lost or filled in on the way.
struct ParsableCase {
  const char* name;
  std::string text;
  std::string saved_again;  // the bytes a save of the loaded store writes
};

TEST(GameDetectionStore, ParsableDocumentsLoadAsRead) {
  // Missing lists load as empty and are written as []. A version other than 1 is neither refused
  // nor changed, and white space after the document is allowed. Unknown keys are gone after the
  // next save.
  const std::vector<ParsableCase> cases = {
      {"only version and updated_at", R"({"version": 1, "updated_at": 5})",
       "{\n  \"version\": 1,\n  \"updated_at\": 5,\n  \"user_bindings\": [],\n  \"ignored_processes\": [],\n"
       "  \"scan_roots\": []\n}"},
      {"version kept", "{\"version\": 7, \"updated_at\": 0}\n \r\n\t",
       "{\n  \"version\": 7,\n  \"updated_at\": 0,\n  \"user_bindings\": [],\n  \"ignored_processes\": [],\n"
       "  \"scan_roots\": []\n}"},
      {"unknown keys dropped and null optionals absent",
       R"({"extra": {"deep": [1, 2]}, "version": 1, "updated_at": 9, "user_bindings": [{"game_id": "a",
         "game_name": "A", "igdb_id": null, "executable_name": "a.exe", "normalized_executable_name": "a",
         "executable_path": null, "source": "steam_manifest", "created_at": 1, "updated_at": 2, "x": true}],
         "ignored_processes": [{"executable_name": "b.exe", "mode": "never_ask", "created_at": 3,
         "expires_at": null}]})",
       "{\n  \"version\": 1,\n  \"updated_at\": 9,\n  \"user_bindings\": [\n    {\n      \"game_id\": \"a\",\n"
       "      \"game_name\": \"A\",\n      \"executable_name\": \"a.exe\",\n"
       "      \"normalized_executable_name\": \"a\",\n      \"source\": \"steam_manifest\",\n"
       "      \"created_at\": 1,\n      \"updated_at\": 2\n    }\n  ],\n  \"ignored_processes\": [\n    {\n"
       "      \"executable_name\": \"b.exe\",\n      \"mode\": \"never_ask\",\n      \"created_at\": 3\n    }\n"
       "  ],\n  \"scan_roots\": []\n}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    write_bytes(tmp.path() / "game-detection.v1.json", c.text);
    FakeClock clock(kNow);
    const auto store = load_game_detection_store(tmp.path(), clock);
    // Checked before the save, as the save would replace the file and hide any change made by the
    // load.
    EXPECT_EQ(read_bytes(tmp.path() / "game-detection.v1.json"), c.text);  // not renamed
    ASSERT_TRUE(save_game_detection_store(tmp.path(), store));
    EXPECT_EQ(read_bytes(tmp.path() / "game-detection.v1.json"), c.saved_again);
  }
}

TEST(GameDetectionStore, NumberWidthsFollowTheFields) {
  // The value is pasted into the JSON as it stands, so the caller decides its type: "\"5\""
  // becomes a JSON string, not a number.
  auto with_igdb = [](std::string v) {
    return R"({"version": 1, "updated_at": 18446744073709551615, "user_bindings": [{"game_id": "a",
      "game_name": "A", "igdb_id": )" + v + R"(, "executable_name": "a.exe", "normalized_executable_name": "a",
      "source": "seed", "created_at": 0, "updated_at": 0}]})";
  };
  // 4294967295 is the largest 32-bit unsigned value, and the updated_at in the text is the largest
  // 64-bit one. Reading either through a signed or floating-point type could change it.
  auto ok = parse_game_detection_store(with_igdb("4294967295"));
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->user_bindings.at(0).igdb_id, 4294967295u);
  EXPECT_EQ(ok->updated_at, 18446744073709551615u);
  // 4294967296 is one too many and must be refused, not wrapped round to 0. "1e2" is refused
  // although it equals 100, because an integer field takes plain digits only.
  for (const char* bad : {"4294967296", "-1", "1.5", "1e2", "\"5\""}) {
    EXPECT_FALSE(parse_game_detection_store(with_igdb(bad))) << bad;
  }
}

struct BrokenCase {
  const char* name;
  std::string bytes;
};

TEST(GameDetectionStore, DamagedFilesAreSetAsideAndTheDefaultIsUsed) {
  // Holds the remaining required fields of a binding, without the closing brace. This leaves the
  // source text as the only thing wrong in the two rows that use it.
  const std::string binding_tail =
      R"("executable_name": "a.exe", "normalized_executable_name": "a", "created_at": 1, "updated_at": 2)";
  // One bad entry rejects the whole document; the parts that would parse are not rescued. An empty
  // file counts as damaged, not as missing, so it is set aside as well.
  const std::vector<BrokenCase> cases = {
      {"missing updated_at", R"({"version": 1})"},
      {"missing version", R"({"updated_at": 1})"},
      {"source in other case",
       R"({"version": 1, "updated_at": 1, "user_bindings": [{"game_id": "a", "game_name": "A", "source": "Manual_Exe", )" +
           binding_tail + "}]}"},
      {"unknown source",
       R"({"version": 1, "updated_at": 1, "user_bindings": [{"game_id": "a", "game_name": "A", "source": "other", )" +
           binding_tail + "}]}"},
      {"ignore entry without mode",
       R"({"version": 1, "updated_at": 1, "ignored_processes": [{"executable_name": "a.exe", "created_at": 1}]})"},
      {"list given as null", R"({"version": 1, "updated_at": 1, "scan_roots": null})"},
      {"scan root enabled as number",
       R"({"version": 1, "updated_at": 1, "scan_roots": [{"path": "p", "source": "s", "enabled": 1, "created_at": 1}]})"},
      {"list element not an object", R"({"version": 1, "updated_at": 1, "ignored_processes": ["a.exe"]})"},
      {"duplicate key", R"({"version": 1, "version": 1, "updated_at": 1})"},
      {"top level array", "[]"},
      {"empty file", ""},
      {"only white space", " \n\t "},
      {"byte-order mark", "\xEF\xBB\xBF{\"version\": 1, \"updated_at\": 1}"},
      {"text after the document", R"({"version": 1, "updated_at": 1} x)"},
      {"bytes that are not UTF-8", "{\"version\": 1, \"updated_at\": 1, \"scan_roots\": [{\"path\": \"\xC3\x28\"}]}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    write_bytes(tmp.path() / "game-detection.v1.json", c.bytes);
    FakeClock clock(kNow);
    // Has to be in place before the load, or lines written during it would be missed.
    StderrCapture stderr_lines;
    EXPECT_EQ(load_game_detection_store(tmp.path(), clock), default_game_detection_store(kNow));
    EXPECT_EQ(stderr_lines.lines(), std::vector<std::string>{}) << "the store writes no log lines";
    // The suffix is the clock's time in milliseconds, here game-detection.v1.bad.1700000000123. It
    // is the only entry expected afterwards, so the file was moved, not copied, and no default was
    // written in its place.
    const auto bad = tmp.path() / ("game-detection.v1.bad." + std::to_string(kNow));
    EXPECT_EQ(entries(tmp.path()), std::vector<std::string>{bad.filename().string()});
    EXPECT_EQ(read_bytes(bad), c.bytes);
  }
}

TEST(GameDetectionStore, EachDamagedFileGetsItsOwnName) {
  TempDir tmp;
  FakeClock clock(1000);
  write_bytes(tmp.path() / "game-detection.v1.json", "first");
  load_game_detection_store(tmp.path(), clock);
  // The name comes from the clock, so moving it on is what gives the second file a name of its
  // own.
  clock.set(2000);
  write_bytes(tmp.path() / "game-detection.v1.json", "second");
  load_game_detection_store(tmp.path(), clock);
  EXPECT_EQ(entries(tmp.path()), (std::vector<std::string>{"game-detection.v1.bad.1000", "game-detection.v1.bad.2000"}));
  EXPECT_EQ(read_bytes(tmp.path() / "game-detection.v1.bad.1000"), "first");
}

TEST(GameDetectionStore, UnreadableStoreStaysWhereItIs) {
  TempDir tmp;
  // A folder in the store's place cannot be read as a file.
  write_bytes(tmp.path() / "game-detection.v1.json" / "inside", "kept");
  FakeClock clock(kNow);
  StderrCapture stderr_lines;
  // The result is the same default as for a damaged file, but nothing is renamed: failing to read
  // says nothing about whether the content is bad.
  EXPECT_EQ(load_game_detection_store(tmp.path(), clock), default_game_detection_store(kNow));
  EXPECT_EQ(stderr_lines.lines(), std::vector<std::string>{}) << "the store writes no log lines";
  EXPECT_EQ(entries(tmp.path()), std::vector<std::string>{"game-detection.v1.json"});
  EXPECT_EQ(read_bytes(tmp.path() / "game-detection.v1.json" / "inside"), "kept");
  auto refused = save_game_detection_store(tmp.path(), full_store());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Is a directory (os error 21)");

  std::filesystem::remove_all(tmp.path() / "game-detection.v1.json");
  // No load comes in between. With the folder gone the save goes through, so the earlier refusal
  // does not last for good.
  EXPECT_TRUE(save_game_detection_store(tmp.path(), full_store()));
}

TEST(GameDetectionStore, FailedReadKeepsTheStoreAndRefusesTheSaveBuiltOnIt) {
  TempDir tmp;
  ASSERT_TRUE(save_game_detection_store(tmp.path(), full_store()));
  FakeClock clock(kNow);
  {
    // Opening the file needs a descriptor, so the load fails although the file is intact. The
    // block ends before the save, which therefore has descriptors again.
    const NoFreeDescriptors full;
    EXPECT_EQ(load_game_detection_store(tmp.path(), clock), default_game_detection_store(kNow));
  }
  // The error is the one from the earlier load, remembered for this folder, since the shortage
  // itself is over. Without it the default would replace both bindings of the user.
  auto refused = save_game_detection_store(tmp.path(), default_game_detection_store(kNow));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Too many open files (os error 24)");
  EXPECT_EQ(read_bytes(tmp.path() / "game-detection.v1.json"), kFullStoreBytes);
  EXPECT_EQ(entries(tmp.path()), std::vector<std::string>{"game-detection.v1.json"});

  // Read again once the fault has passed: the bindings are back and saves go through.
  EXPECT_EQ(load_game_detection_store(tmp.path(), clock), full_store());
  GameDetectionStore changed = full_store();
  // Dropping the second binding makes the new content differ from what was on disk, so the final
  // load proves that the save really wrote.
  changed.user_bindings.pop_back();
  ASSERT_TRUE(save_game_detection_store(tmp.path(), changed));
  EXPECT_EQ(load_game_detection_store(tmp.path(), clock), changed);
}

TEST(GameDetectionStore, SaveFailuresReportTheSystemTextAndKeepTheOldFile) {
  {
    SCOPED_TRACE("folder cannot be created");
    TempDir tmp;
    // A plain file stands where a parent folder is needed, so creating "data" below it fails with
    // error 20.
    write_bytes(tmp.path() / "blocker", "a file");
    auto saved = save_game_detection_store(tmp.path() / "blocker" / "data", full_store());
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "Not a directory (os error 20)");
  }
  {
    SCOPED_TRACE("temp cannot be written");
    TempDir tmp;
    write_bytes(tmp.path() / "game-detection.v1.json", "old");
    // Creates a folder under the temporary file's name, so it can't be opened for writing. The
    // failure comes before the rename, which is why the old store survives.
    write_bytes(tmp.path() / "game-detection.v1.tmp" / "x", "");
    auto saved = save_game_detection_store(tmp.path(), full_store());
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "Is a directory (os error 21)");
    EXPECT_EQ(read_bytes(tmp.path() / "game-detection.v1.json"), "old");
  }
  {
    SCOPED_TRACE("rename over the store fails");
    TempDir tmp;
    // Here the temporary file can be written, but a file can't be renamed over a folder. No load
    // comes first, so the refusal arises in the save itself.
    write_bytes(tmp.path() / "game-detection.v1.json" / "x", "");
    auto saved = save_game_detection_store(tmp.path(), full_store());
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "Is a directory (os error 21)");
    EXPECT_TRUE(std::filesystem::is_directory(tmp.path() / "game-detection.v1.json"));
  }
}

TEST(GameDetectionStore, EnumerationTextsRoundTrip) {
  // The list is kept by hand: a new source is covered only once it is added here.
  for (auto s : {BindingSource::UserConfirmed, BindingSource::ManualExe, BindingSource::SteamManifest,
                 BindingSource::EpicManifest, BindingSource::Seed})
    EXPECT_EQ(binding_source_from_text(to_text(s)), s);
  EXPECT_EQ(to_text(BindingSource::EpicManifest), "epic_manifest");
  EXPECT_EQ(ignore_mode_from_text("ignore_once"), IgnoreMode::IgnoreOnce);
  // The match is case-sensitive, and text that fits no mode gives no value instead of a default,
  // which lets the parser reject the document.
  EXPECT_EQ(ignore_mode_from_text("Never_Ask"), std::nullopt);
}

}  // namespace
}  // namespace kavo::games
