/*
 * Runs the bind, ignore and open-folder commands on real files in a temp folder, then parses the
 * store file they leave behind, so the checks cover what reached the disk as well as what was
 * returned. The fixture gives a test its own folder, fake app and clock; the clock starts at
 * 1'000'000 and is moved by hand, which makes the expected timestamps exact. The commands are
 * mostly called as functions, and at the end through the command driver by name, with a fake
 * launcher recording what would be opened.
 */
#include "features/games/library_commands.hpp"

#include <gtest/gtest.h>

#include "features/games/game_detection_store.hpp"
#include "games_test_support.hpp"
#include "platform/fake/fake_app.hpp"
#include "platform/fake/fake_clock.hpp"
#include "support/command_call.hpp"
#include "support/temp_dir.hpp"

namespace kavo::games {
namespace {

namespace fs = std::filesystem;
using kavo::test::read_bytes;
using kavo::test::TempDir;
using platform::fake::FakeClock;
using util::Json;

// Declaration order matters here: data is built from tmp and app from data, so neither may move
// above what it uses.
struct LibraryCommands : ::testing::Test {
  TempDir tmp;
  fs::path data = tmp.path() / "data";
  platform::fake::FakeApp app{{"main"}, data};
  FakeClock clock{1'000'000};
  fs::path store_file() const { return data / "game-detection.v1.json"; }
  // Reads the file afresh on every call, so a value taken before a command does not follow later
  // changes. When parsing fails, the error is reported and an empty store returned, so the caller
  // goes on without dereferencing a failed result.
  GameDetectionStore stored() const {
    auto s = parse_game_detection_store(read_bytes(store_file()));
    EXPECT_TRUE(s) << s.error();
    return s ? *s : GameDetectionStore{};
  }
  Json bind_args(const std::string& path, std::string game = "g1") const {
    return Json{{"game_id", game}, {"game_name", "Game One"}, {"igdb_id", 42}, {"executable_path", path}};
  }
};

TEST_F(LibraryCommands, BindStoresTrimmedPathNamesAndParent) {
  const auto exe = tmp.write("games/One/Game-Win64-Shipping.EXE", "MZ");
  // The spaces in front and the tab behind must be gone from the stored path, which is compared
  // with the bare exe path below.
  auto r = bind_game_executable(app, bind_args("  " + exe.string() + "\t"), real_file_system_facts(), clock);
  ASSERT_TRUE(r) << r.error();
  const auto s = stored();
  ASSERT_EQ(s.user_bindings.size(), 1u);
  const auto& b = s.user_bindings[0];
  EXPECT_EQ(b.executable_name, "Game-Win64-Shipping.EXE");
  // The normalised name loses the upper-case extension as well as the build suffixes and is
  // lowered: "Game-Win64-Shipping.EXE" becomes "game", while executable_name keeps its spelling.
  EXPECT_EQ(b.normalized_executable_name, "game");
  EXPECT_EQ(b.executable_path, exe.string());
  EXPECT_EQ(b.install_dir, exe.parent_path().string());
  EXPECT_EQ(b.igdb_id, 42u);
  EXPECT_EQ(b.source, BindingSource::ManualExe);
  EXPECT_EQ(b.created_at, 1'000'000u);
  EXPECT_EQ(s.updated_at, 1'000'000u);
  EXPECT_EQ((*r)["user_bindings"][0]["game_id"], "g1");

  // Binding it again later keeps created_at.
  clock.set(2'000'000);
  // This time the path has no padding. The count stays at one because the second bind updates the
  // entry it finds instead of adding another.
  ASSERT_TRUE(bind_game_executable(app, bind_args(exe.string()), real_file_system_facts(), clock));
  ASSERT_EQ(stored().user_bindings.size(), 1u);
  EXPECT_EQ(stored().user_bindings[0].created_at, 1'000'000u);
  EXPECT_EQ(stored().user_bindings[0].updated_at, 2'000'000u);
}

// A link is bound as the file it names; a link to a program that is never a game is refused.
TEST_F(LibraryCommands, BindStoresTheFileALinkNames) {
  const auto exe = tmp.write("games/One/Game.exe", "MZ");
  fs::create_directories(tmp.path() / "links");
  fs::create_symlink(exe, tmp.path() / "links" / "mygame.exe");
  // The link's own name is harmless, so the refusal below can come only from looking at the file
  // it leads to.
  fs::create_symlink("/bin/sh", tmp.path() / "links" / "mygame");
  ASSERT_TRUE(bind_game_executable(app, bind_args((tmp.path() / "links/mygame.exe").string()), real_file_system_facts(),
                                   clock));
  const auto s = stored();
  ASSERT_EQ(s.user_bindings.size(), 1u);
  const auto& b = s.user_bindings[0];
  EXPECT_EQ(b.executable_name, "Game.exe");
  // The expected side is resolved too, since the temp folder itself may lie behind a link.
  EXPECT_EQ(b.executable_path, fs::canonical(exe).string());
  EXPECT_EQ(b.install_dir, fs::canonical(exe).parent_path().string());

  auto shell = bind_game_executable(app, bind_args((tmp.path() / "links/mygame").string(), "g2"),
                                    real_file_system_facts(), clock);
  ASSERT_FALSE(shell);
  // Where /bin/sh leads differs between systems, so either refusal will do: by the name of the
  // resolved program or by the folder it lies in.
  EXPECT_TRUE(shell.error().starts_with("denylisted:") || shell.error() == "in_system_directory") << shell.error();
  EXPECT_EQ(stored().user_bindings.size(), 1u);
}

TEST_F(LibraryCommands, BindRefusalsLeaveTheStoreUntouched) {
  fs::create_directories(tmp.path() / "dir.exe");
  // Pairs of path and exact error, which also fix the order of the checks. The steam.exe at the
  // top of the temp folder was never written, so it is reported as not found; x/STEAM.EXE exists
  // and so reaches the deny list, which ignores case and reports the name lowered.
  const std::pair<std::string, std::string> cases[] = {
      {"   ", "empty_path"},
      {(tmp.path() / "missing.exe").string(), "executable_not_found"},
      {(tmp.path() / "steam.exe").string(), "executable_not_found"},  // existence first
      {(tmp.path() / "dir.exe").string(), "not_a_file"},
      {tmp.write("game", "x").string(), "not_an_exe"},
      {tmp.write("game.", "x").string(), "not_an_exe"},
      {tmp.write("x/STEAM.EXE", "x").string(), "denylisted:steam.exe"},
  };
  for (const auto& [path, error] : cases) {
    auto r = bind_game_executable(app, bind_args(path), real_file_system_facts(), clock);
    ASSERT_FALSE(r) << path;
    EXPECT_EQ(r.error(), error) << path;
  }
  // There is no file at all, so a refused bind does not even write an empty store.
  EXPECT_FALSE(fs::exists(store_file()));
  // The executable path is missing as well, yet the error names game_name alone.
  auto bad = bind_game_executable(app, Json{{"game_id", "g"}}, real_file_system_facts(), clock);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "invalid args `args` for command `bind_game_executable`: missing field `game_name`");
}

TEST_F(LibraryCommands, IgnoreModes) {
  auto once = ignore_game_process(app, Json{{"executable_name", "Game.exe"}, {"mode", "ignore_once"}}, clock);
  ASSERT_TRUE(once) << once.error();
  auto s = stored();
  ASSERT_EQ(s.ignored_processes.size(), 1u);
  // The expiry counts from the clock's time at the call, so it moves on when the same process is
  // ignored again.
  EXPECT_EQ(s.ignored_processes[0].expires_at, 1'000'000u + kIgnoreOnceMs);
  EXPECT_EQ(s.ignored_processes[0].executable_path, std::nullopt);

  // Again later: new expiry, created_at kept; never_ask clears the expiry.
  clock.set(3'000'000);
  // An explicit null path must mean the same as the absent field above; otherwise a second entry
  // would appear and entry 0 would keep its old expiry.
  ASSERT_TRUE(ignore_game_process(app, Json{{"executable_name", "Game.exe"}, {"executable_path", nullptr},
                                            {"mode", "ignore_once"}}, clock));
  EXPECT_EQ(stored().ignored_processes[0].expires_at, 3'000'000u + kIgnoreOnceMs);
  EXPECT_EQ(stored().ignored_processes[0].created_at, 1'000'000u);
  ASSERT_TRUE(ignore_game_process(app, Json{{"executable_name", "Game.exe"}, {"mode", "never_ask"}}, clock));
  EXPECT_EQ(stored().ignored_processes[0].expires_at, std::nullopt);
  EXPECT_EQ(stored().ignored_processes.size(), 1u);

  // Modes are matched by case, so "Ignore_Once" is unknown and is quoted back as given. The
  // refusal must leave the whole file as it was, not just the entry.
  const auto before = read_bytes(store_file());
  auto bad = ignore_game_process(app, Json{{"executable_name", "Game.exe"}, {"mode", "Ignore_Once"}}, clock);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "unknown_ignore_mode:Ignore_Once");
  EXPECT_EQ(read_bytes(store_file()), before);
}

TEST_F(LibraryCommands, SaveFailureIsTheCommandsError) {
  // A regular file stands where the data folder's parent should be, so the folder cannot be
  // created and the save fails even for a user with full rights.
  kavo::test::write_bytes(tmp.path() / "blocker", "x");
  platform::fake::FakeApp blocked{{"main"}, tmp.path() / "blocker" / "data"};
  auto r = ignore_game_process(blocked, Json{{"executable_name", "a.exe"}, {"mode", "never_ask"}}, clock);
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().empty());
}

TEST_F(LibraryCommands, InstallFolderUri) {
  const auto exe = tmp.write("My Games/Quest #1/quest.exe", "MZ");
  const std::string folder = exe.parent_path().string();
  // Escapes just the two special characters this test puts into the path. A bare "#" would begin a
  // fragment and cut the folder name short.
  auto encoded = [](std::string s) {
    std::string out;
    for (char c : s) out += c == ' ' ? std::string("%20") : c == '#' ? std::string("%23") : std::string(1, c);
    return "file://" + out;
  };
  EXPECT_EQ(install_folder_uri(exe.string()), encoded(folder));  // a file opens its folder
  EXPECT_EQ(install_folder_uri(folder), encoded(folder));         // a folder opens as it is
  EXPECT_EQ(install_folder_uri((tmp.path() / "nope").string()).error(), "validation:executable_not_found");
  EXPECT_EQ(install_folder_uri(" " + folder).error(), "validation:executable_not_found");  // not trimmed
  EXPECT_EQ(install_folder_uri("/usr/bin").error(), "validation:in_system_directory");
  // C:\Windows is entered as an existing folder so that the lookup succeeds and the
  // system-directory check is reached on a machine without such a path.
  games_test::FakeFacts facts;
  facts.folder("C:\\Windows");
  EXPECT_EQ(install_folder_uri("C:\\Windows", facts).error(), "validation:in_system_directory");
}

TEST_F(LibraryCommands, OpenInstallFolderThroughTheTable) {
  const auto exe = tmp.write("g/game.exe", "MZ");
  test::FakeServices fakes;
  test::CommandDriver driver{app, fakes};
  auto a = driver.call("open_game_install_folder", Json{{"path", exe.string()}});
  ASSERT_TRUE(a.result) << a.result.error();
  EXPECT_EQ(*a.result, Json(nullptr));
  // The file's folder is opened, not the game itself, and nothing is spawned.
  EXPECT_EQ(fakes.launcher.opened(), (std::vector<std::string>{"file://" + exe.parent_path().string()}));
  EXPECT_TRUE(fakes.launcher.spawns().empty());

  fakes.launcher.set_open_result(std::unexpected(std::string("no handler")));
  auto failed = driver.call("open_game_install_folder", Json{{"path", exe.string()}});
  ASSERT_FALSE(failed.result);
  EXPECT_EQ(failed.result.error(), "spawn_failed:no handler");

  // This command takes its fields inside an "args" object, while the open command above takes
  // "path" directly.
  auto refused = driver.call("ignore_game_process", Json{{"args", {{"executable_name", "a"}, {"mode", "x"}}}});
  ASSERT_FALSE(refused.result);
  EXPECT_EQ(refused.result.error(), "unknown_ignore_mode:x");
}

}  // namespace
}  // namespace kavo::games
