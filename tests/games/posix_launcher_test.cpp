/*
 * Starts real child processes through PosixLauncher and checks what they received, where they ran
 * and which error text comes back when they cannot start. A successful child reports through the
 * file that recording_script makes it write: the test spawns, polls until that file exists, then
 * compares its bytes. Failed starts are checked on the returned value alone, with no polling.
 */
#include "platform/posix/posix_launcher.hpp"

#include <csignal>
#include <gtest/gtest.h>

#include "games_test_support.hpp"

namespace kavo::platform::posix {
namespace {

using games_test::eventually;
using kavo::test::read_bytes;
using kavo::test::TempDir;
using kavo::test::write_bytes;
namespace fs = std::filesystem;

// A script that writes its arguments (one a line) and its working folder to
// `out`, renaming into place so the file appears complete.
fs::path recording_script(const fs::path& at, const fs::path& out) {
  // The braces put the loop and pwd under one redirection, so the working folder is the last line.
  // The mv stays within one folder and is therefore a rename.
  write_bytes(at, "#!/bin/sh\n{ for a in \"$@\"; do printf '%s\\n' \"$a\"; done; pwd; } > '" + out.string() +
                     ".part'\nmv '" + out.string() + ".part' '" + out.string() + "'\n");
  fs::permissions(at, fs::perms::owner_all);
  return at;
}

// Signal 0 only probes the pid. A zombie still counts as existing, so ESRCH also proves that the
// child was waited for.
bool gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

TEST(PosixLauncher, SpawnsWithWholeArgumentsInTheWorkingFolderAndLeavesNoZombie) {
  TempDir tmp;
  const auto out = tmp.path() / "out.txt";
  const auto script = recording_script(tmp.path() / "Game Dir" / "game.sh", out);
  fs::create_directories(tmp.path() / "work");

  PosixLauncher launcher;
  // A shell would change all three: split the first, lose the empty one, expand $HOME and run ls.
  auto pid = launcher.spawn(script, {"two words", "", "--flag=$HOME;ls"}, tmp.path() / "work");
  ASSERT_TRUE(pid) << pid.error();
  EXPECT_GT(*pid, 0u);
  ASSERT_TRUE(eventually([&] { return fs::exists(out); }));
  EXPECT_EQ(read_bytes(out), "two words\n\n--flag=$HOME;ls\n" + (tmp.path() / "work").string() + "\n");
  // Reaped in the background: the pid disappears instead of lingering as a zombie.
  EXPECT_TRUE(eventually([&] { return gone(static_cast<pid_t>(*pid)); }));
}

TEST(PosixLauncher, ARelativeProgramStillNamesTheSameFileAfterTheFolderChange) {
  TempDir tmp;
  const auto out = tmp.path() / "out.txt";
  recording_script(tmp.path() / "bin" / "run.sh", out);
  fs::create_directories(tmp.path() / "elsewhere");
  const auto old_cwd = fs::current_path();
  fs::current_path(tmp.path());
  PosixLauncher launcher;
  // The child changes to a folder that has no bin/run.sh, so the path must be resolved against the
  // parent's folder.
  auto pid = launcher.spawn("bin/run.sh", {}, tmp.path() / "elsewhere");
  // Restored before the assertions, because the folder belongs to the whole process and a failed
  // ASSERT returns at once.
  fs::current_path(old_cwd);
  ASSERT_TRUE(pid) << pid.error();
  ASSERT_TRUE(eventually([&] { return fs::exists(out); }));
  EXPECT_EQ(read_bytes(out), (tmp.path() / "elsewhere").string() + "\n");
}

TEST(PosixLauncher, StartFailuresCarryTheSystemText) {
  TempDir tmp;
  write_bytes(tmp.path() / "game.exe", "MZ not runnable here");
  fs::permissions(tmp.path() / "game.exe", fs::perms::owner_read | fs::perms::owner_write);
  PosixLauncher launcher;

  auto missing = launcher.spawn(tmp.path() / "missing", {}, std::nullopt);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory");

  auto not_executable = launcher.spawn(tmp.path() / "game.exe", {}, std::nullopt);
  ASSERT_FALSE(not_executable);
  EXPECT_EQ(not_executable.error(), "Permission denied");

  // The program exists, so the error can only concern the working folder.
  auto bad_folder = launcher.spawn("/bin/true", {}, tmp.path() / "no-such-folder");
  ASSERT_FALSE(bad_folder);
  EXPECT_EQ(bad_folder.error(), "No such file or directory");
}

TEST(PosixLauncher, OpenUriPassesTheUriAsOneArgument) {
  TempDir tmp;
  const auto out = tmp.path() / "opened.txt";
  const auto opener = recording_script(tmp.path() / "opener", out);
  PosixLauncher launcher(opener.string());
  ASSERT_TRUE(launcher.open_uri("steam://run/570 $(touch pwned)"));
  ASSERT_TRUE(eventually([&] { return fs::exists(out); }));
  const std::string recorded = read_bytes(out);
  // Only the start is compared, since the script's working folder follows.
  EXPECT_TRUE(recorded.starts_with("steam://run/570 $(touch pwned)\n")) << recorded;
}

TEST(PosixLauncher, OpenUriReportsAnOpenerThatCannotStart) {
  PosixLauncher launcher("/nonexistent/kavo-opener");
  auto opened = launcher.open_uri("steam://rungameid/570");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "No such file or directory");
  // An opener would read this as an option, so the call has to fail.
  EXPECT_FALSE(PosixLauncher().open_uri("--help"));
}

}  // namespace
}  // namespace kavo::platform::posix
