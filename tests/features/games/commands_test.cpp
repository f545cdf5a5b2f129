/*
 * Checks the game commands against a real store file in a temporary directory, with a fake app and
 * launcher around them. The fixture tests call the commands directly and compare three things: the
 * JSON answer, the bytes of the file and the names left in the data directory, so that an unwanted
 * write shows even when the answer is right. launch_game may answer at once or hand back work to
 * be run later, and the fixture's launch() runs that work. The last test goes through the command
 * table, to see on which thread the store commands run and how they treat a pipe in the store's
 * place.
 */
#include "features/games/commands.hpp"

#include <gtest/gtest.h>

#include "features/games/game_detection_store.hpp"
#include "util/atomic_file.hpp"
#include "games_test_support.hpp"
#include "support/temp_dir.hpp"
#include "platform/fake/fake_app.hpp"
#include "platform/fake/fake_launcher.hpp"
#include "support/command_call.hpp"
#include "util/json.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavo::games {
namespace {

using kavo::test::entries;
using kavo::test::read_bytes;
using kavo::test::TempDir;
using kavo::test::write_bytes;
using platform::fake::FakeApp;
using platform::fake::FakeLauncher;
using util::Json;
namespace fs = std::filesystem;
namespace gd = games;

// The file's own field order is kept; answers put every object's keys in ascending byte order.
constexpr std::string_view kStoreFileOrder = R"({
  "version": 1,
  "updated_at": 77,
  "user_bindings": [
    {
      "game_id": "g1",
      "game_name": "Name",
      "igdb_id": 5,
      "executable_name": "a.exe",
      "normalized_executable_name": "a.exe",
      "executable_path": "C:\\Games\\a.exe",
      "install_dir": "C:\\Games",
      "source": "manual_exe",
      "created_at": 1,
      "updated_at": 2,
      "last_seen_running_at": 3
    }
  ],
  "ignored_processes": [
    {
      "executable_name": "x.exe",
      "executable_path": "C:\\x.exe",
      "mode": "ignore_once",
      "created_at": 4,
      "expires_at": 9
    }
  ],
  "scan_roots": [
    {
      "path": "D:\\Games",
      "source": "user",
      "enabled": true,
      "created_at": 6
    }
  ]
})";
// The store above in compact form. Bindings, ignored processes and scan roots keep their values,
// and the sorting applies inside each nested object too, so "created_at" comes first in every
// entry.
constexpr std::string_view kStoreAnswer =
    R"({"ignored_processes":[{"created_at":4,"executable_name":"x.exe","executable_path":"C:\\x.exe",)"
    R"("expires_at":9,"mode":"ignore_once"}],"scan_roots":[{"created_at":6,"enabled":true,"path":"D:\\Games",)"
    R"("source":"user"}],"updated_at":77,"user_bindings":[{"created_at":1,"executable_name":"a.exe",)"
    R"("executable_path":"C:\\Games\\a.exe","game_id":"g1","game_name":"Name","igdb_id":5,)"
    R"("install_dir":"C:\\Games","last_seen_running_at":3,"normalized_executable_name":"a.exe",)"
    R"("source":"manual_exe","updated_at":2}],"version":1})";

// Members are built in the order they are declared, so tmp has to precede data, and data has to
// precede app. The data directory is only named here, not created, which lets a test see whether a
// command makes it.
struct GameCommands : ::testing::Test {
  TempDir tmp;
  fs::path data = tmp.path() / "data";
  FakeApp app{{"main", "popup"}, data};
  FakeLauncher launcher;

  fs::path store_file() const { return data / "game-detection.v1.json"; }

  // The values are given by position and have to follow the field order of the struct. The name
  // also serves as the normalized name, so pass it in lower case. The four empty optionals do not
  // appear in the written JSON at all, as the expected answers below show.
  gd::UserGameProcessBinding binding(std::string game_id, std::string exe) {
    return {std::move(game_id), "Name", std::nullopt, exe, exe, std::nullopt, std::nullopt,
            gd::BindingSource::ManualExe, 1, 1, std::nullopt};
  }

  // The answer of launch_game, a deferred one finished here; `deferred` tells which it was.
  platform::shell::CommandResult launch(const std::string& target_json, bool* deferred = nullptr) {
    auto doc = util::parse_strict(target_json);
    EXPECT_TRUE(doc) << doc.error();
    auto answer = launch_game(app, *doc, launcher);
    // Bad arguments and bad paths come back as a plain result; what needs the store or the
    // launcher comes back as Deferred, whose work runs here on the test's own thread.
    const auto* later = std::get_if<platform::shell::Deferred>(&answer);
    if (deferred != nullptr) *deferred = later != nullptr;
    if (later != nullptr) return later->work();
    return std::get<platform::shell::CommandResult>(std::move(answer));
  }
};

TEST_F(GameCommands, ListWithoutAFileAnswersAnEmptyStoreAndCreatesNothing) {
  // The default store is stamped with the current time, which cannot be known exactly, so it is
  // bracketed by a reading before and one after the call.
  const auto before = util::now_unix_ms();
  auto r = list_game_detection_store(app);
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)["version"], 1);
  EXPECT_GE((*r)["updated_at"].get<std::uint64_t>(), before);
  EXPECT_LE((*r)["updated_at"].get<std::uint64_t>(), util::now_unix_ms());
  EXPECT_EQ((*r)["user_bindings"], Json::array());
  EXPECT_EQ((*r)["ignored_processes"], Json::array());
  EXPECT_EQ((*r)["scan_roots"], Json::array());
  EXPECT_FALSE(fs::exists(data));
}

TEST_F(GameCommands, ListAnswersTheStoredStoreWithSortedKeysAndSetsADamagedOneAside) {
  write_bytes(store_file(), kStoreFileOrder);
  auto r = list_game_detection_store(app);
  ASSERT_TRUE(r);
  EXPECT_EQ(util::write_compact(*r), kStoreAnswer);
  // Listing only reads: the file keeps its own field order and is not rewritten in the sorted form
  // of the answer.
  EXPECT_EQ(read_bytes(store_file()), kStoreFileOrder);

  write_bytes(store_file(), "{broken");
  r = list_game_detection_store(app);
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)["user_bindings"], Json::array());
  const auto names = entries(data);
  // A single entry means that the damaged file was renamed, not copied, and that no fresh store
  // was written in its place.
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(names[0].starts_with("game-detection.v1.bad.")) << names[0];
}

TEST_F(GameCommands, RemoveDropsEveryBindingOfTheGameAndSaves) {
  gd::GameDetectionStore s = gd::default_game_detection_store(77);
  // "g1" appears twice with another game in between, so stopping at the first match would leave
  // "c.exe" behind. "G1" differs only in case and has to stay.
  s.user_bindings = {binding("g1", "a.exe"), binding("g2", "b.exe"), binding("g1", "c.exe"), binding("G1", "d.exe")};
  ASSERT_TRUE(gd::save_game_detection_store(data, s));

  const auto before = util::now_unix_ms();
  auto r = remove_game_executable_binding(app, "g1");
  ASSERT_TRUE(r) << r.error();
  auto saved = gd::load_game_detection_store(data);
  // The file in field order, the answer with sorted keys; the same store.
  EXPECT_EQ(read_bytes(store_file()), gd::serialize_game_detection_store(saved));
  // Saving stamps the store with a new time, so the expected answer takes it from the saved file,
  // which also ties the answer to what was written.
  const auto stamp = std::to_string(saved.updated_at);
  auto entry = [](std::string_view game_id, std::string_view exe) {
    return R"({"created_at":1,"executable_name":")" + std::string(exe) + R"(","game_id":")" + std::string(game_id) +
           R"(","game_name":"Name","normalized_executable_name":")" + std::string(exe) +
           R"(","source":"manual_exe","updated_at":1})";
  };
  EXPECT_EQ(util::write_compact(*r), R"({"ignored_processes":[],"scan_roots":[],"updated_at":)" + stamp +
                                         R"(,"user_bindings":[)" + entry("g2", "b.exe") + "," +
                                         entry("G1", "d.exe") + R"(],"version":1})");
  ASSERT_EQ(saved.user_bindings.size(), 2u);
  EXPECT_EQ(saved.user_bindings[0].executable_name, "b.exe");
  EXPECT_EQ(saved.user_bindings[1].executable_name, "d.exe");  // exact match only
  EXPECT_GE(saved.updated_at, before);
}

TEST_F(GameCommands, RemoveOfAnUnknownGameWritesNothing) {
  gd::GameDetectionStore s = gd::default_game_detection_store(77);
  s.user_bindings.push_back(binding("g1", "a.exe"));
  ASSERT_TRUE(gd::save_game_detection_store(data, s));
  const std::string bytes = read_bytes(store_file());
  // The bytes alone would not reveal a save of the same content; the unchanged time and the single
  // directory entry rule that out, and so does the 77 kept in the answer.
  const auto mtime = fs::last_write_time(store_file());

  auto r = remove_game_executable_binding(app, "nope");
  ASSERT_TRUE(r);
  EXPECT_EQ(util::write_compact(*r),
            R"({"ignored_processes":[],"scan_roots":[],"updated_at":77,"user_bindings":[{"created_at":1,)"
            R"("executable_name":"a.exe","game_id":"g1","game_name":"Name",)"
            R"("normalized_executable_name":"a.exe","source":"manual_exe","updated_at":1}],"version":1})");
  EXPECT_EQ(read_bytes(store_file()), bytes);
  EXPECT_EQ(fs::last_write_time(store_file()), mtime);
  EXPECT_EQ(entries(data), std::vector<std::string>{"game-detection.v1.json"});

  // Without a store file nothing appears either.
  fs::remove(store_file());
  ASSERT_TRUE(remove_game_executable_binding(app, "g1"));
  EXPECT_TRUE(entries(data).empty());
}

TEST_F(GameCommands, RemoveAnswersTheSaveError) {
  gd::GameDetectionStore s = gd::default_game_detection_store(77);
  s.user_bindings.push_back(binding("g1", "a.exe"));
  ASSERT_TRUE(gd::save_game_detection_store(data, s));
  const std::string bytes = read_bytes(store_file());
  // Writing a file below this name turns the name itself into a directory, so opening it as the
  // temporary file fails with the system's error 21. The store is replaced only through that file,
  // so its bytes must survive.
  write_bytes(data / "game-detection.v1.tmp" / "blocker", "");  // the temp file cannot be written

  auto r = remove_game_executable_binding(app, "g1");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Is a directory (os error 21)");
  EXPECT_EQ(read_bytes(store_file()), bytes);
}

TEST_F(GameCommands, LaunchAnswersTheResultOrTheErrorText) {
  fs::create_directories(tmp.path() / "games" / "folder.exe");
  write_bytes(tmp.path() / "games" / "readme.txt", "");
  // The literal is split because a hex escape takes in every hex digit that follows, and E is one:
  // "\x7fE" would be read as a single, too large number.
  write_bytes(tmp.path() / "games" / "My Game" / "game.x86_64", "\x7f" "ELF");
  // Adds the owner's execute bit, which a freshly written file does not have.
  fs::permissions(tmp.path() / "games" / "My Game" / "game.x86_64", fs::perms::owner_exec, fs::perm_options::add);
  const std::string games = tmp.path().string() + "/games";

  struct Case {
    const char* name;
    std::string target;
    std::string expected;  // compact JSON answer, or "!" + error text
    // Tells whether the check ran before or inside the deferred work. Path and argument errors are
    // known at once, while a refused web address shows up only when the work runs.
    bool deferred;         // answered by the deferred launch, not at once
  };
  const std::vector<Case> cases = {
      {"steam", R"({"kind":"steam_uri","app_id":570})", "", true},
      {"web address", R"({"kind":"url","url":"https://example.com"})", "!invalid_uri:https://example.com", true},
      {"folder", R"({"kind":"executable","path":")" + games + R"(/folder.exe"})", "!not_a_file", false},
      {"not an exe", R"({"kind":"executable","path":")" + games + R"(/readme.txt"})", "!not_an_exe", false},
      {"missing", R"({"kind":"executable","path":")" + games + R"(/gone.exe"})", "!executable_not_found", false},
      {"empty", R"({"kind":"executable","path":"  "})", "!empty_path", false},
      {"app id as text", R"({"kind":"steam_uri","app_id":"570"})",
       "!invalid args `target` for command `launch_game`: invalid type: string \"570\", expected u32", false},
      {"no kind", R"({})", "!invalid args `target` for command `launch_game`: missing field `kind`", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool deferred = false;
    auto r = launch(c.target, &deferred);
    EXPECT_EQ(deferred, c.deferred);
    // An empty expectation stands for success. The start time changes from run to run, so the
    // fields are checked one by one and the count of three shows that nothing else is there.
    if (c.expected.empty()) {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ((*r)["kind"], "steam_uri");
      EXPECT_TRUE((*r)["pid"].is_null());
      EXPECT_EQ(r->size(), 3u);
    } else {
      EXPECT_EQ(r ? util::write_compact(*r) : "!" + r.error(), c.expected);
    }
  }
  // One entry after all the cases: the web address was refused before it reached the launcher.
  EXPECT_EQ(launcher.opened(), std::vector<std::string>{"steam://rungameid/570"});
  EXPECT_TRUE(launcher.spawns().empty());

  // Only an executable bound on this machine starts (the library comes from every machine).
  const std::string target = R"({"kind":"executable","path":"  )" + games + R"(/My Game/game.x86_64  ","args":["a b","c"]})";
  bool deferred = false;
  // The file exists and can be run, so the missing binding is the only thing in the way. The check
  // belongs to the deferred part, which reads the store.
  EXPECT_EQ(launch(target, &deferred).error(), "executable_not_bound");
  EXPECT_TRUE(deferred);
  EXPECT_TRUE(launcher.spawns().empty());
  gd::GameDetectionStore s = gd::default_game_detection_store(1);
  s.user_bindings.push_back(binding("g", "game.x86_64"));
  // binding() leaves the path empty; the full path is set here to match the trimmed target.
  s.user_bindings.back().executable_path = games + "/My Game/game.x86_64";
  ASSERT_TRUE(gd::save_game_detection_store(data, s));

  const auto before = util::now_unix_ms();
  auto r = launch(target, &deferred);
  EXPECT_TRUE(deferred);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)["kind"], "executable");
  EXPECT_EQ((*r)["pid"], 4242);
  EXPECT_GE((*r)["started_at"].get<std::uint64_t>(), before);
  const auto spawns = launcher.spawns();
  ASSERT_EQ(spawns.size(), 1u);
  EXPECT_EQ(spawns[0].program, games + "/My Game/game.x86_64");
  // Arguments stay separate entries; joining them into one command line would split "a b" in two.
  EXPECT_EQ(spawns[0].args, (std::vector<std::string>{"a b", "c"}));
  // The game starts in its own folder, taken from the program's path.
  EXPECT_EQ(spawns[0].working_dir, fs::path(games + "/My Game"));
}

// Through the real table: the store commands run off the calling (UI) thread, and a named
// pipe where the store should be neither blocks them nor gets replaced.
TEST(GameStoreRows, AnswerOffTheUiThreadAndAPipeInPlaceOfTheStoreIsRefused) {
  TempDir tmp;
  const fs::path data = tmp.path() / "data";
  const fs::path store = data / "game-detection.v1.json";
  fs::create_directories(data);
  // Opening a pipe for reading blocks until a writer opens it, so a command that opens the store
  // without looking at its type first would hang here.
  ASSERT_EQ(::mkfifo(store.c_str(), 0600), 0);
  write_bytes(tmp.path() / "g" / "game.exe", "MZ");
  FakeApp app{{"main"}, data};
  test::FakeServices fakes;
  test::CommandDriver driver{app, fakes};

  const std::vector<std::pair<std::string, Json>> calls = {
      {"list_game_detection_store", Json::object()},
      {"detect_games_snapshot", Json::object()},
      {"remove_game_executable_binding", Json{{"gameId", "g"}}},
      {"ignore_game_process", Json{{"args", {{"executable_name", "x.exe"}, {"mode", "never_ask"}}}}},
      {"bind_game_executable",
       Json{{"args", {{"game_id", "g"}, {"game_name", "G"}, {"executable_path", (tmp.path() / "g" / "game.exe").string()}}}}},
  };
  for (const auto& [name, body] : calls) {
    SCOPED_TRACE(name);
    auto call = driver.start(name, body);
    // A generous limit: a command that refuses the pipe answers long before it, and one that is
    // stuck is reported and then released.
    if (call.future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      // A reader stuck in open() is let go by a writer, so the test fails instead of hanging.
      ADD_FAILURE() << "blocked on the pipe";
      // Opening a pipe for writing without blocking fails when nobody has it open for reading, so
      // a descriptor comes back only if a reader is there. Closing it at once gives that reader
      // the end of the file.
      if (const int fd = ::open(store.c_str(), O_WRONLY | O_NONBLOCK); fd >= 0) ::close(fd);
    }
    const auto answer = driver.wait(call);
    EXPECT_NE(answer.thread, std::this_thread::get_id());
    // These two have something to save and must report the refusal. Listing, detecting and
    // removing can go on as if there were no store, and removing then finds nothing to change.
    const bool changes_store = name == "ignore_game_process" || name == "bind_game_executable";
    if (changes_store) {
      ASSERT_FALSE(answer.result);
      EXPECT_EQ(answer.result.error(), util::kNotARegularFile);
    } else {
      EXPECT_TRUE(answer.result) << answer.result.error();
    }
  }
  // A save that renamed a new file over the store would have turned the pipe into a regular file,
  // and setting it aside would have changed its name.
  EXPECT_TRUE(fs::is_fifo(store));  // neither set aside nor saved over
  EXPECT_EQ(entries(data), std::vector<std::string>{"game-detection.v1.json"});
}

}  // namespace
}  // namespace kavo::games
