/*
 * Runs PosixLauncher against real processes: small shell scripts written to a temp folder stand in
 * for games, for the URI opener and for the handler query. The scripts leave files behind, and
 * /proc shows the state of a live child, so the tests see what a child really received. As
 * children run on their own, the tests poll with eventually instead of expecting a result at once.
 * Changes to the test process itself, such as its signals or current folder, are undone before the
 * assertions that could end a test early.
 */
#include "platform/posix/posix_launcher.hpp"

#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sstream>
#include <unistd.h>

#include "support/eventually.hpp"
#include "support/temp_dir.hpp"

namespace kavo::platform::posix {
namespace {

using kavo::test::eventually;
using kavo::test::read_bytes;
using kavo::test::TempDir;
using kavo::test::write_bytes;
namespace fs = std::filesystem;

// A script that writes its arguments (one a line) and its working folder to
// `out`, renaming into place so the file appears complete.
fs::path recording_script(const fs::path& at, const fs::path& out) {
  // The single quotes around the output path keep its spaces intact, but a quote inside the path
  // would end them. "$@" in double quotes keeps each argument whole, even an empty one.
  write_bytes(at, "#!/bin/sh\n{ for a in \"$@\"; do printf '%s\\n' \"$a\"; done; pwd; } > '" + out.string() +
                     ".part'\nmv '" + out.string() + ".part' '" + out.string() + "'\n");
  fs::permissions(at, fs::perms::owner_all);
  return at;
}

// Signal 0 only asks whether the pid exists. A zombie still exists, so this turns true only after
// the child has been reaped. The ESRCH test keeps a refused permission from counting as gone.
bool gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// The open descriptors of a process, sorted.
std::vector<std::string> open_fds(pid_t pid) { return kavo::test::entries("/proc/" + std::to_string(pid) + "/fd"); }

// A "Name:\tvalue" line of /proc/<pid>/status.
std::string status_field(pid_t pid, const std::string& name) {
  // Skips the name plus two characters, the colon and the tab: for "SigBlk" the value starts at
  // index 8. The result is empty if the process or the field is not there.
  std::istringstream in(read_bytes("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(name + ":\t")) return line.substr(name.size() + 2);
  return {};
}

// The session id from /proc/<pid>/stat (the fourth field after the command name).
long session_of(pid_t pid) {
  const std::string stat = read_bytes("/proc/" + std::to_string(pid) + "/stat");
  // The command name stands in parentheses and may itself contain spaces or ")", so parsing starts
  // after the last one. From "812 (sleep) S 1 812 812" the fields read are S, 1, 812 and 812, the
  // last being the session. An unreadable file leaves 0.
  std::istringstream in(stat.substr(stat.rfind(')') + 1));
  std::string state;
  long ppid = 0, pgrp = 0, session = 0;
  in >> state >> ppid >> pgrp >> session;
  return session;
}

TEST(PosixLauncher, SpawnsWithWholeArgumentsInTheWorkingFolderAndLeavesNoZombie) {
  TempDir tmp;
  const auto out = tmp.path() / "out.txt";
  const auto script = recording_script(tmp.path() / "Game Dir" / "game.sh", out);
  fs::create_directories(tmp.path() / "work");

  PosixLauncher launcher;
  auto pid = launcher.spawn(script, {"two words", "", "--flag=$HOME;ls"}, tmp.path() / "work");
  ASSERT_TRUE(pid) << pid.error();
  EXPECT_GT(*pid, 0u);
  ASSERT_TRUE(eventually([&] { return fs::exists(out); }));
  // The blank second line is the empty argument, and $HOME and ";ls" arrive as typed, which shows
  // that no shell read them. The last line is the working folder.
  EXPECT_EQ(read_bytes(out), "two words\n\n--flag=$HOME;ls\n" + (tmp.path() / "work").string() + "\n");
  // Reaped in the background: the pid disappears instead of lingering as a zombie.
  EXPECT_TRUE(eventually([&] { return gone(static_cast<pid_t>(*pid)); }));
}

TEST(PosixLauncher, TheChildGetsOnlyTheStandardHandlesClearSignalsAndASessionOfItsOwn) {
  // An inheritable descriptor, a blocked and an ignored signal in the parent.
  const int leaked = ::open("/dev/null", O_RDONLY);
  // Opened without O_CLOEXEC, so a plain fork and exec would pass it on to the child.
  ASSERT_GE(leaked, 0);
  sigset_t usr1, old_mask;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  // A child inherits the signal mask of the thread that starts it, and ignored signals stay
  // ignored across exec; both would reach the child unless the launcher resets them.
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &usr1, &old_mask), 0);
  auto old_usr2 = std::signal(SIGUSR2, SIG_IGN);

  PosixLauncher launcher;
  auto pid = launcher.spawn("/bin/sleep", {"30"}, std::nullopt);

  // Restored before the first assertion on the result, since a failing ASSERT returns at once and
  // would leave the changes to later tests.
  std::signal(SIGUSR2, old_usr2);
  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  ::close(leaked);
  ASSERT_TRUE(pid) << pid.error();
  const auto child = static_cast<pid_t>(*pid);

  // The loader may hold a library open for a moment; what stays is what was inherited.
  EXPECT_TRUE(eventually([&] { return open_fds(child) == std::vector<std::string>{"0", "1", "2"}; }))
      << ::testing::PrintToString(open_fds(child));
  // These fields are hex masks in which signal n is bit n-1. An inherited SIGUSR1 (10) would show
  // as 200 in SigBlk, and an inherited SIGUSR2 (12) as 800 in SigIgn. The mask 0x7fffffff used for
  // SigIgn keeps signals 1 to 31.
  EXPECT_EQ(status_field(child, "SigBlk"), "0000000000000000");
  // glibc keeps its two internal real-time signals (32, 33) ignored; the standard ones are default.
  EXPECT_EQ(std::stoull(status_field(child, "SigIgn"), nullptr, 16) & 0x7fffffffULL, 0u);
  // A process that leads its own session has its pid as the session id.
  EXPECT_EQ(session_of(child), child);

  ::kill(child, SIGKILL);
  EXPECT_TRUE(eventually([&] { return gone(child); }));
}

TEST(PosixLauncher, ARelativeProgramStillNamesTheSameFileAfterTheFolderChange) {
  TempDir tmp;
  const auto out = tmp.path() / "out.txt";
  recording_script(tmp.path() / "bin" / "run.sh", out);
  fs::create_directories(tmp.path() / "elsewhere");
  const auto old_cwd = fs::current_path();
  fs::current_path(tmp.path());
  PosixLauncher launcher;
  // "bin/run.sh" exists under the current folder but not under "elsewhere", so looking it up only
  // after the change of folder would fail.
  auto pid = launcher.spawn("bin/run.sh", {}, tmp.path() / "elsewhere");
  // The current folder belongs to the whole process, so it is put back before anything can end the
  // test.
  fs::current_path(old_cwd);
  ASSERT_TRUE(pid) << pid.error();
  ASSERT_TRUE(eventually([&] { return fs::exists(out); }));
  EXPECT_EQ(read_bytes(out), (tmp.path() / "elsewhere").string() + "\n");
}

TEST(PosixLauncher, StartFailuresCarryTheSystemText) {
  TempDir tmp;
  write_bytes(tmp.path() / "game.exe", "MZ not runnable here");
  // The file exists but has no execute bit, which sets this failure apart from a missing file:
  // error 13 instead of 2.
  fs::permissions(tmp.path() / "game.exe", fs::perms::owner_read | fs::perms::owner_write);
  PosixLauncher launcher;

  auto missing = launcher.spawn(tmp.path() / "missing", {}, std::nullopt);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");

  auto not_executable = launcher.spawn(tmp.path() / "game.exe", {}, std::nullopt);
  ASSERT_FALSE(not_executable);
  EXPECT_EQ(not_executable.error(), "Permission denied (os error 13)");

  // The program is fine here, so the error can only come from the working folder. It has the same
  // text as a missing program.
  auto bad_folder = launcher.spawn("/bin/true", {}, tmp.path() / "no-such-folder");
  ASSERT_FALSE(bad_folder);
  EXPECT_EQ(bad_folder.error(), "No such file or directory (os error 2)");
}

TEST(PosixLauncher, OpenUriPassesTheUriAsOneArgument) {
  TempDir tmp;
  const auto out = tmp.path() / "opened.txt";
  const auto opener = recording_script(tmp.path() / "opener", out);
  PosixLauncher launcher(opener.string());
  // The space and the $(...) would split the address or run a command if a shell read it.
  ASSERT_TRUE(launcher.open_uri("steam://run/570 $(touch pwned)"));
  ASSERT_TRUE(eventually([&] { return fs::exists(out); }));
  const std::string recorded = read_bytes(out);
  // Only the beginning is compared, because the script writes its working folder after the
  // arguments.
  EXPECT_TRUE(recorded.starts_with("steam://run/570 $(touch pwned)\n")) << recorded;
}

TEST(PosixLauncher, OpenUriReportsTheOpenersFailureStatus) {
  TempDir tmp;
  struct Case {
    const char* name;
    std::string script;  // body of the opener
    std::string expected;  // "" for success, else the error
  };
  // The error is the bare exit status as text. An opener killed by a signal counts as 128 plus the
  // signal number, the way shells do it: 128 + 9 = 137.
  const std::vector<Case> cases = {
      {"no handler for the scheme", "exit 3", "3"},
      {"handler failed", "exit 4", "4"},
      {"killed", "kill -9 $$", "137"},
      {"handed over", "exit 0", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto opener = tmp.path() / "opener";
    write_bytes(opener, "#!/bin/sh\n" + c.script + "\n");
    fs::permissions(opener, fs::perms::owner_all);
    // The wait is long, so that the opener's exit falls within it and its status is seen.
    PosixLauncher launcher(opener.string(), std::chrono::seconds(10));
    auto opened = launcher.open_uri("steam://rungameid/570");
    EXPECT_EQ(opened ? "" : opened.error(), c.expected);
  }
}

TEST(PosixLauncher, OpenUriCountsAnOpenerStillRunningAfterTheWaitAsDone) {
  TempDir tmp;
  const auto pid_file = tmp.path() / "pid";
  const auto opener = tmp.path() / "opener";
  // exec replaces the shell but keeps its pid, so the number written from $$ is also that of the
  // sleep.
  write_bytes(opener, "#!/bin/sh\necho $$ > '" + pid_file.string() + ".part'\nmv '" + pid_file.string() + ".part' '" +
                          pid_file.string() + "'\nexec sleep 30\n");
  fs::permissions(opener, fs::perms::owner_all);
  // The wait of 50 ms is far shorter than the 30 seconds of sleep, so open_uri returns while the
  // opener is still running.
  PosixLauncher launcher(opener.string(), std::chrono::milliseconds(50));
  EXPECT_TRUE(launcher.open_uri("steam://rungameid/570"));
  // open_uri may return before the script has written its pid, hence the polling. The rename means
  // the file is complete once it is visible.
  ASSERT_TRUE(eventually([&] { return fs::exists(pid_file); }));
  const auto opener_pid = static_cast<pid_t>(std::stol(read_bytes(pid_file)));
  ::kill(opener_pid, SIGKILL);
  // The opener still has to be reaped when it ends after open_uri has stopped waiting for it.
  EXPECT_TRUE(eventually([&] { return gone(opener_pid); }));
}

TEST(PosixLauncher, OpenUriReportsAnOpenerThatCannotStart) {
  PosixLauncher launcher("/nonexistent/kavo-opener");
  auto opened = launcher.open_uri("steam://rungameid/570");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "No such file or directory (os error 2)");
  // An address that begins with a dash would reach the opener as an option, so it has to be
  // refused.
  EXPECT_FALSE(PosixLauncher().open_uri("--help"));
}

// The desktop's own answer (xdg-mime) in a private home: a scheme with a desktop entry has a
// handler, one without has none.
TEST(PosixLauncher, HasUriHandlerAsksTheDesktop) {
  TempDir tmp;
  const auto home = tmp.path();
  write_bytes(home / "data/applications/kavo-test-steam.desktop",
              "[Desktop Entry]\nType=Application\nName=Test Steam\nExec=/bin/true %u\n"
              "MimeType=x-scheme-handler/steam;\n");
  write_bytes(home / "config/mimeapps.list", "[Default Applications]\nx-scheme-handler/steam=kavo-test-steam.desktop\n");
  // An empty folder that the query script names as the system's data and config folder, so
  // handlers installed on the machine cannot change the answers.
  fs::create_directories(home / "system/applications");
  const auto query = home / "query";
  // Wraps xdg-mime in a private environment. The desktop variables are unset because xdg-mime uses
  // them to choose tools specific to one desktop. exec with "$@" passes the launcher's arguments
  // and the exit status through unchanged.
  write_bytes(query, "#!/bin/sh\nunset XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID\n"
                     "export HOME='" + home.string() + "' XDG_DATA_HOME='" + (home / "data").string() +
                     "' XDG_CONFIG_HOME='" + (home / "config").string() + "' XDG_CONFIG_DIRS='" +
                     (home / "system").string() + "' XDG_DATA_DIRS='" + (home / "system").string() +
                     "'\nexec xdg-mime \"$@\"\n");
  fs::permissions(query, fs::perms::owner_all);
  PosixLauncher launcher("xdg-open", std::chrono::seconds(20), query.string());
  EXPECT_EQ(launcher.has_uri_handler("steam"), true);
  // The comparison is with an optional: false is a definite "no handler" and differs from nullopt,
  // which means that no answer was had.
  EXPECT_EQ(launcher.has_uri_handler("com.epicgames.launcher"), false);
  EXPECT_EQ(launcher.has_uri_handler("steam handler"), false);  // no scheme at all
  EXPECT_EQ(launcher.has_uri_handler(""), false);
}

TEST(PosixLauncher, HasUriHandlerCannotTellWithoutAnAnswer) {
  TempDir tmp;
  // The first script prints a handler but exits with 1, so its output must not count as an answer.
  // The second runs far beyond the 300 ms wait.
  const std::pair<const char*, std::string> cases[] = {
      {"fails", "#!/bin/sh\necho kavo.desktop\nexit 1\n"},
      {"does not answer in time", "#!/bin/sh\nexec sleep 30\n"},
  };
  for (const auto& [name, script] : cases) {
    SCOPED_TRACE(name);
    const auto query = tmp.path() / "query";
    write_bytes(query, script);
    fs::permissions(query, fs::perms::owner_all);
    PosixLauncher launcher("xdg-open", std::chrono::milliseconds(300), query.string());
    EXPECT_EQ(launcher.has_uri_handler("steam"), std::nullopt);
  }
  // A query program that cannot be started also leaves the question open, rather than answering
  // false.
  EXPECT_EQ(PosixLauncher("xdg-open", std::chrono::seconds(2), "/nonexistent/kavo-query").has_uri_handler("steam"),
            std::nullopt);
}

}  // namespace
}  // namespace kavo::platform::posix
