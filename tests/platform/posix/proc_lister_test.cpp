#include "platform/posix/proc_lister.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <ctime>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <optional>

#include "support/child_process.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"

namespace kavo::platform::posix {
namespace {

namespace fs = std::filesystem;
using kavo::test::TempDir;

// Where a program's code, stack, arguments and environment lie (stat fields 26-28, 48-51).
using Image = std::array<std::uint64_t, 7>;

std::string stat_line(std::uint32_t pid, const std::string& comm, std::uint64_t start_ticks, std::uint64_t rss_pages = 0,
                      std::uint64_t flags = 0, const std::optional<Image>& image = std::nullopt) {
  // Fields 3..21 (the flags as 9), then the start time as field 22, the size as 23, the
  // resident pages as 24.
  std::string line = std::to_string(pid) + " (" + comm + ") S";
  for (int f = 4; f <= 21; ++f) line += f == 9 ? " " + std::to_string(flags) : " 0";
  line += " " + std::to_string(start_ticks) + " 0 " + std::to_string(rss_pages) + " 0";
  // The whole line, with the image as the kernel shows it to who may trace the process.
  if (image) {
    const int at[] = {26, 27, 28, 48, 49, 50, 51};
    for (int f = 26; f <= 52; ++f) {
      const auto i = std::ranges::find(at, f) - std::begin(at);
      line += " " + std::to_string(i < 7 ? (*image)[static_cast<std::size_t>(i)] : 0);
    }
  }
  return line + "\n";
}

struct FakeProc : ::testing::Test {
  TempDir tmp;
  fs::path root = tmp.path() / "proc";
  long ticks = sysconf(_SC_CLK_TCK);
  long page = sysconf(_SC_PAGESIZE);

  fs::path add(std::uint32_t pid, const std::string& comm, std::uint64_t start_s, std::uint64_t pages) {
    const fs::path dir = root / std::to_string(pid);
    tmp.write(dir / "stat", stat_line(pid, comm, start_s * static_cast<std::uint64_t>(ticks), pages));
    return dir;
  }
};

TEST_F(FakeProc, ReadsEntriesAndSurvivesBrokenOnes) {
  tmp.write(root / "stat", "cpu 1 2 3\nbtime 1700000000\nprocesses 5\n");
  tmp.write(root / "self", "not a pid");
  const auto game = add(10, "Game (x64) 2", 100, 2);
  fs::create_symlink("/opt/games/Game/game.x86_64", game / "exe");
  const auto wine = add(11, "Quest.exe", 5, 1);
  fs::create_symlink("/usr/bin/wine64-preloader", wine / "exe");
  tmp.write(wine / "cmdline", std::string("C:\\Games\\Quest\\Quest.exe\0-windowed\0", 34));
  add(12, "kworker", 0, 0);  // no exe link: a kernel thread or no access
  fs::create_directories(root / "13");  // vanished: nothing left to read
  const auto deleted = add(14, "old", 1, 1);
  fs::create_symlink("/tmp/old (deleted)", deleted / "exe");

  auto list = ProcLister(root).list_processes();
  std::ranges::sort(list, {}, &process::ProcessInfo::pid);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0], (process::ProcessInfo{10, "Game (x64) 2", "/opt/games/Game/game.x86_64", 1700000100,
                                           2 * static_cast<std::uint64_t>(page)}));
  EXPECT_EQ(list[1].executable_path, "C:\\Games\\Quest\\Quest.exe");
  EXPECT_EQ(list[2].executable_path, std::nullopt);
  EXPECT_EQ(list[2].start_time_s, 1700000000u);
  EXPECT_EQ(list[3].executable_path, "/tmp/old");
}

TEST_F(FakeProc, MissingRootOrBootTimeIsNotFatal) {
  EXPECT_TRUE(ProcLister(root).list_processes().empty());
  add(20, "x", 7, 1);  // no stat file with btime
  auto list = ProcLister(root).list_processes();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].start_time_s, 0u);
}

TEST(WineWindowsPath, Table) {
  using namespace std::string_literals;
  const std::tuple<std::string, std::string, std::optional<std::string>> cases[] = {
      {"/usr/bin/wine64", "Z:\\home\\u\\game.exe\0"s, "Z:\\home\\u\\game.exe"},
      {"/usr/lib/wine/wine-preloader", "c:/x/a.EXE\0arg\0"s, "c:/x/a.EXE"},
      {"/usr/bin/wine", "game.exe\0"s, std::nullopt},
      {"/usr/bin/wine", "C:\\x\\readme.txt\0"s, std::nullopt},
      {"/usr/bin/bash", "C:\\x\\a.exe\0"s, std::nullopt},
      {"/usr/bin/wine", ""s, std::nullopt},
  };
  for (const auto& [exe, cmdline, want] : cases) EXPECT_EQ(wine_windows_path(exe, cmdline), want) << exe;
}

TEST(WineProgramArgument, EveryFormOfAnExeAndTheirHostPaths) {
  using namespace std::string_literals;
  struct Case {
    std::string exe, cmdline, cwd;
    std::optional<std::string> argument, host;
  };
  const Case cases[] = {
      {"/usr/lib/wine/wine64", "/g/Baldurs Gate 3/bin/bg3.exe\0"s, "", "/g/Baldurs Gate 3/bin/bg3.exe",
       "/g/Baldurs Gate 3/bin/bg3.exe"},
      {"/usr/bin/wine", "./bg3.exe\0-x\0"s, "/g/bin", "./bg3.exe", "/g/bin/bg3.exe"},
      {"/usr/bin/wine", "bg3.EXE\0"s, "/g/bin", "bg3.EXE", "/g/bin/bg3.EXE"},
      {"/usr/bin/wine", "../bin/./bg3.exe\0"s, "/g/x", "../bin/./bg3.exe", "/g/bin/bg3.exe"},
      {"/usr/bin/wine", "./bg3.exe\0"s, "", "./bg3.exe", std::nullopt},  // no working folder known
      {"/usr/bin/wine64-preloader", "C:\\g\\bg3.exe\0"s, "/g", "C:\\g\\bg3.exe", std::nullopt},  // a Windows path
      {"/usr/bin/wine", "/g/readme.txt\0"s, "/g", std::nullopt, std::nullopt},
      {"/usr/bin/wine", "/g/.exe\0"s, "/g", std::nullopt, std::nullopt},
      {"/usr/bin/wine", "wine\0/g/bg3.exe\0"s, "/g", std::nullopt, std::nullopt},
      {"/usr/bin/sh", "/g/bg3.exe\0"s, "/g", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmdline);
    const auto argument = wine_program_argument(c.exe, c.cmdline);
    EXPECT_EQ(argument, c.argument);
    if (argument) EXPECT_EQ(wine_unix_path(*argument, c.cwd), c.host);
  }
}

// The same command lines as the real Wine leaves them: argv[0] as the user typed it, the
// loader as exe link, the working folder the process was started in.
TEST_F(FakeProc, WineProgramsAtHostPathsRelativePathsAndPrefixDrives) {
  using namespace std::string_literals;
  tmp.write(root / "stat", "btime 1700000000\n");
  const fs::path game = tmp.path() / "Baldurs Gate 3" / "bin";
  tmp.write(game / "bg3.exe", "MZ");
  fs::create_directories(tmp.path() / "links");
  fs::create_directory_symlink(game, tmp.path() / "links" / "bg3");
  // A prefix whose Z: is another folder than the host's root.
  const fs::path prefix = tmp.path() / "pfx";
  fs::create_directories(prefix / "dosdevices");
  fs::create_directory_symlink(tmp.path() / "Baldurs Gate 3", prefix / "dosdevices" / "z:");
  const std::string real_exe = fs::canonical(game / "bg3.exe").string();

  struct Row {
    std::string argv0;
    std::optional<fs::path> cwd;
    std::string environ_text;
    std::string name;
    std::optional<std::string> path, windows;
  };
  const Row rows[] = {
      {(game / "bg3.exe").string(), std::nullopt, "", "bg3.exe", real_exe, std::nullopt},
      {"./bg3.exe", game, "", "bg3.exe", real_exe, std::nullopt},
      {"bin/bg3.exe", game.parent_path(), "", "bg3.exe", real_exe, std::nullopt},
      {"bg3.exe", tmp.path() / "links" / "bg3", "", "bg3.exe", real_exe, std::nullopt},  // links resolved
      {(tmp.path() / "links/bg3/../bg3/Bg3.exe").string(), std::nullopt, "", "Bg3.exe",
       (tmp.path() / "links/bg3/Bg3.exe").string(), std::nullopt},  // no such file: as typed, made plain
      {"./bg3.exe", std::nullopt, "", "bg3.exe", "/usr/lib/wine/wine64", std::nullopt},  // no working folder
      {"Z:\\bin\\bg3.exe", std::nullopt, "WINEPREFIX=" + prefix.string() + "\0"s, "bg3.exe", real_exe,
       "Z:\\bin\\bg3.exe"},  // through the prefix's own z:
      {"/usr/share/doc/readme.txt", game, "", "bg3.exe", "/usr/lib/wine/wine64", std::nullopt},
  };
  std::uint32_t pid = 40;
  for (const auto& r : rows) {
    const auto dir = add(pid++, "bg3.exe", 1, 1);
    fs::create_symlink("/usr/lib/wine/wine64", dir / "exe");
    tmp.write(dir / "cmdline", r.argv0 + std::string(22, '\0'));  // Wine pads the command line with NULs
    if (r.cwd) fs::create_directory_symlink(*r.cwd, dir / "cwd");
    tmp.write(dir / "environ", r.environ_text);
  }
  auto list = ProcLister(root).list_processes();
  std::ranges::sort(list, {}, &process::ProcessInfo::pid);
  ASSERT_EQ(list.size(), std::size(rows));
  for (std::size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(rows[i].argv0);
    EXPECT_EQ(list[i].name, rows[i].name);
    EXPECT_EQ(list[i].executable_path, rows[i].path);
    EXPECT_EQ(list[i].windows_path, rows[i].windows);
  }
}

TEST_F(FakeProc, WholeNamesAndWineProgramsAtTheirHostPaths) {
  using namespace std::string_literals;
  tmp.write(root / "stat", "btime 1700000000\n");
  // A prefix whose C: is its drive_c and whose D: is a games disk.
  const fs::path prefix = tmp.path() / "pfx";
  fs::create_directories(prefix / "drive_c" / "Games" / "Quest");
  fs::create_directories(prefix / "dosdevices");
  fs::create_directories(tmp.path() / "disk" / "Library");
  fs::create_directory_symlink("../drive_c", prefix / "dosdevices" / "c:");
  fs::create_directory_symlink(tmp.path() / "disk", prefix / "dosdevices" / "d:");

  const auto long_native = add(30, "averyverylongga", 1, 1);  // the kernel's 15 bytes
  fs::create_symlink("/opt/x/averyverylonggamename", long_native / "exe");
  const auto no_exe = add(31, "anotherlongproc", 1, 1);  // another user's: only the command line
  tmp.write(no_exe / "cmdline", "/opt/y/anotherlongprocessname\0--flag\0"s);
  const auto renamed = add(32, "sshd-session-na", 1, 1);  // argv[0] rewritten: not its name
  tmp.write(renamed / "cmdline", "sshd: u@pts/0\0"s);
  const auto in_prefix = add(33, "Quest.exe", 1, 1);
  fs::create_symlink("/usr/lib/wine/wine64-preloader", in_prefix / "exe");
  tmp.write(in_prefix / "cmdline", "C:\\Games\\Quest\\QuestWithALongName.exe\0"s);
  tmp.write(in_prefix / "environ", "PATH=/usr/bin\0WINEPREFIX="s + prefix.string() + "\0HOME=/nowhere\0"s);
  const auto on_d = add(34, "Other.exe", 1, 1);
  fs::create_symlink("/usr/bin/wine64-preloader", on_d / "exe");
  tmp.write(on_d / "cmdline", "D:\\Library\\Other.exe\0"s);
  tmp.write(on_d / "environ", "STEAM_COMPAT_DATA_PATH="s + tmp.path().string() + "\0"s);  // Proton: <that>/pfx
  const auto on_z = add(35, "Z.exe", 1, 1);
  fs::create_symlink("/usr/bin/wine64-preloader", on_z / "exe");
  tmp.write(on_z / "cmdline", "Z:\\srv\\games\\Z.exe\0"s);
  const auto unmapped = add(36, "E.exe", 1, 1);
  fs::create_symlink("/usr/bin/wine", unmapped / "exe");
  tmp.write(unmapped / "cmdline", "E:\\x\\E.exe\0"s);
  tmp.write(unmapped / "environ", "WINEPREFIX="s + prefix.string() + "\0"s);

  auto list = ProcLister(root).list_processes();
  std::ranges::sort(list, {}, &process::ProcessInfo::pid);
  ASSERT_EQ(list.size(), 7u);
  struct Want {
    std::string name;
    std::optional<std::string> path;
    std::optional<std::string> windows;
  };
  const Want want[] = {
      {"averyverylonggamename", "/opt/x/averyverylonggamename", std::nullopt},
      {"anotherlongprocessname", std::nullopt, std::nullopt},
      {"sshd-session-na", std::nullopt, std::nullopt},
      {"QuestWithALongName.exe", (fs::canonical(prefix / "drive_c") / "Games/Quest/QuestWithALongName.exe").string(),
       "C:\\Games\\Quest\\QuestWithALongName.exe"},
      {"Other.exe", (fs::canonical(tmp.path() / "disk") / "Library/Other.exe").string(), "D:\\Library\\Other.exe"},
      {"Z.exe", "/srv/games/Z.exe", "Z:\\srv\\games\\Z.exe"},
      {"E.exe", "E:\\x\\E.exe", "E:\\x\\E.exe"},  // no E: in the prefix: the Windows path stays
  };
  for (std::size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(want[i].name);
    EXPECT_EQ(list[i].name, want[i].name);
    EXPECT_EQ(list[i].executable_path, want[i].path);
    EXPECT_EQ(list[i].windows_path, want[i].windows);
  }
}

TEST_F(FakeProc, ALaterPassReadsTheCommandLineAgainOnlyForAnotherProcess) {
  using namespace std::string_literals;
  tmp.write(root / "stat", "btime 1700000000\n");
  const fs::path prefix = tmp.path() / "pfx";
  fs::create_directories(prefix / "drive_c");
  auto wine_at = [&](std::uint64_t start, const std::string& comm, const std::string& loader, const std::string& argv0) {
    const auto dir = add(40, comm, start, 1);
    fs::remove(dir / "exe");
    fs::create_symlink(loader, dir / "exe");
    tmp.write(dir / "cmdline", argv0 + "\0"s);
    tmp.write(dir / "environ", "WINEPREFIX="s + prefix.string() + "\0"s);
  };
  auto long_name_at = [&](std::uint64_t start, const std::string& argv0) {
    tmp.write(add(41, "anotherlongproc", start, 1) / "cmdline", argv0 + "\0"s);
  };
  const ProcLister lister(root);
  auto names = [&] {
    auto list = lister.list_processes();
    std::ranges::sort(list, {}, &process::ProcessInfo::pid);
    std::vector<std::string> out;
    for (const auto& p : list) out.push_back(p.name + "|" + p.windows_path.value_or("-"));
    return out;
  };
  using Names = std::vector<std::string>;

  wine_at(1, "One.exe", "/usr/bin/wine64-preloader", "C:\\A\\One.exe");
  long_name_at(1, "/opt/anotherlongprocessname");
  EXPECT_EQ(names(), (Names{"One.exe|C:\\A\\One.exe", "anotherlongprocessname|-"}));
  // The same processes: what their start gave is kept.
  wine_at(1, "One.exe", "/usr/bin/wine64-preloader", "C:\\A\\Other.exe");
  long_name_at(1, "/opt/anotherlongprocessrenamed");
  EXPECT_EQ(names(), (Names{"One.exe|C:\\A\\One.exe", "anotherlongprocessname|-"}));
  // Another start time, another loader, another kernel name: another process, read afresh.
  const std::tuple<std::uint64_t, std::string, std::string, std::string> changes[] = {
      {2, "One.exe", "/usr/bin/wine64-preloader", "C:\\B\\Two.exe"},
      {2, "One.exe", "/usr/lib/wine/wine-preloader", "C:\\C\\Three.exe"},
      {2, "Four.exe", "/usr/lib/wine/wine-preloader", "C:\\D\\Four.exe"},
  };
  for (const auto& [start, comm, loader, argv0] : changes) {
    wine_at(start, comm, loader, argv0);
    EXPECT_EQ(names().at(0), argv0.substr(argv0.rfind('\\') + 1) + "|" + argv0);
  }
  long_name_at(2, "/opt/anotherlongprocessrenamed");
  EXPECT_EQ(names().at(1), "anotherlongprocessrenamed|-");
}

// A kernel thread runs no program: its exe link and command line are not looked up, and it
// is listed by its kernel name alone.
TEST_F(FakeProc, KernelThreadsAreListedByTheirKernelNameWithoutLookingForAProgram) {
  using namespace std::string_literals;
  tmp.write(root / "stat", "cpu 0\nbtime 1700000000\n");
  struct Case {
    std::uint64_t flags;
    std::string name;
    std::optional<std::string> path;
  };
  // The files a user process with the same kernel name would be read from.
  const Case cases[] = {
      {0x00200000, "irq_workqueue_x", std::nullopt},
      {0x00200040, "irq_workqueue_x", std::nullopt},
      {0x00000040, "irq_workqueue_xyz", "/usr/lib/irq_workqueue_xyz"},
  };
  for (const auto& [flags, name, path] : cases) {
    SCOPED_TRACE(flags);
    fs::remove_all(root / "60");
    tmp.write(root / "60/stat", stat_line(60, "irq_workqueue_x", 5 * static_cast<std::uint64_t>(ticks), 0, flags));
    tmp.write(root / "60/cmdline", "/usr/lib/irq_workqueue_xyz\0"s);
    fs::create_symlink("/usr/lib/irq_workqueue_xyz", root / "60/exe");
    const auto list = ProcLister(root).list_processes();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, name);
    EXPECT_EQ(list[0].executable_path, path);
    EXPECT_EQ(list[0].start_time_s, 1700000005u);
  }
}

// A process whose kernel name and program image stay where they were runs the program its
// link named when it was read; a move of either (an exec), or an image the kernel hides,
// has the link read again.
TEST_F(FakeProc, TheExeLinkIsReadAgainWhenTheProgramImageOrKernelNameMoves) {
  tmp.write(root / "stat", "cpu 0\nbtime 1700000000\n");
  const Image image = {0x55d0000000, 0x55d0010000, 0x7ffd1000, 0x7ffd2000, 0x7ffd2040, 0x7ffd2040, 0x7ffd2f00};
  const Image hidden = {1, 1, 0, 0, 0, 0, 0};
  auto moved = [&](std::size_t field, std::uint64_t by) {
    Image out = image;
    out[field] += by;
    return out;
  };
  struct Case {
    const char* what;
    Image first;
    std::string comm;
    Image second;
    const char* path;
  };
  const Case cases[] = {
      {"the same program", image, "game", image, "/opt/a/game"},
      {"the stack moved", image, "game", moved(2, 0x1000), "/opt/b/game"},
      {"the code moved", image, "game", moved(0, 0x1000), "/opt/b/game"},
      {"the arguments grew", image, "game", moved(4, 8), "/opt/b/game"},
      {"another kernel name", image, "game-b", image, "/opt/b/game"},
      {"hidden from us", hidden, "game", hidden, "/opt/b/game"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root / "70");
    tmp.write(root / "70/stat", stat_line(70, "game", 100, 0, 0, c.first));
    fs::create_symlink("/opt/a/game", root / "70/exe");
    const ProcLister lister(root);
    ASSERT_EQ(lister.list_processes().at(0).executable_path, "/opt/a/game");
    tmp.write(root / "70/stat", stat_line(70, c.comm, 100, 0, 0, c.second));
    fs::remove(root / "70/exe");
    fs::create_symlink("/opt/b/game", root / "70/exe");
    EXPECT_EQ(lister.list_processes().at(0).executable_path, c.path);
  }
  // A stat line without the image fields (an older kernel) has the link read every time.
  fs::remove_all(root / "70");
  add(70, "game", 1, 1);
  fs::create_symlink("/opt/a/game", root / "70/exe");
  const ProcLister lister(root);
  ASSERT_EQ(lister.list_processes().at(0).executable_path, "/opt/a/game");
  fs::remove(root / "70/exe");
  fs::create_symlink("/opt/b/game", root / "70/exe");
  EXPECT_EQ(lister.list_processes().at(0).executable_path, "/opt/b/game");
}

std::size_t open_descriptors() {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

// Stat files stay open between passes within the budget (a quarter of the soft descriptor
// limit), are read afresh, and close with their process and with the lister.
TEST_F(FakeProc, StatFilesKeptOpenAreReadAfreshAndCloseWithTheirProcess) {
  struct Case {
    rlim_t soft_limit;
    std::size_t kept;
  };
  for (const auto [soft_limit, kept] : {Case{1024, 6}, Case{16, 4}}) {
    SCOPED_TRACE(soft_limit);
    ::rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    ::rlimit lowered = saved;
    lowered.rlim_cur = std::min(soft_limit, saved.rlim_max);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    fs::remove_all(root);
    tmp.write(root / "stat", "cpu 0\nbtime 1700000000\n");
    for (std::uint32_t pid = 50; pid < 56; ++pid) add(pid, "p" + std::to_string(pid), 1, 1);
    const std::size_t before = open_descriptors();
    {
      const ProcLister lister(root);
      ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
      auto names = [&] {
        auto list = lister.list_processes();
        std::ranges::sort(list, {}, &process::ProcessInfo::pid);
        std::vector<std::string> out;
        for (const auto& p : list) out.push_back(p.name + "@" + std::to_string(p.start_time_s));
        return out;
      };
      using Names = std::vector<std::string>;
      EXPECT_EQ(names().size(), 6u);
      EXPECT_EQ(open_descriptors(), before + kept);
      // A pid taken by another process, and one whose process ended.
      add(50, "again", 7, 1);
      fs::remove_all(root / "55");
      EXPECT_EQ(names(), (Names{"again@1700000007", "p51@1700000001", "p52@1700000001", "p53@1700000001",
                                "p54@1700000001"}));
      if (kept > 5) EXPECT_EQ(open_descriptors(), before + 5);
      else EXPECT_LE(open_descriptors(), before + kept);
      EXPECT_EQ(names().front(), "again@1700000007");
    }
    EXPECT_EQ(open_descriptors(), before);
  }
}

TEST(WineHostPath, PrefixChoiceAndDrives) {
  const WineEnvironment none;
  EXPECT_EQ(wine_host_path("Z:\\home\\u\\g.exe", none), "/home/u/g.exe");
  EXPECT_EQ(wine_host_path("z:/home/u/g.exe", none), "/home/u/g.exe");
  EXPECT_EQ(wine_host_path("C:\\g.exe", none), std::nullopt);  // no prefix known
  EXPECT_EQ(wine_host_path("C:g.exe", none), std::nullopt);
  EXPECT_EQ(wine_host_path("1:\\g.exe", none), std::nullopt);
  // Without dosdevices links, C: is the prefix's drive_c; the first prefix source wins.
  EXPECT_EQ(wine_host_path("C:\\a\\g.exe", {"/p1", "/compat", "/h"}), "/p1/drive_c/a/g.exe");
  EXPECT_EQ(wine_host_path("C:\\a\\g.exe", {std::nullopt, "/compat", "/h"}), "/compat/pfx/drive_c/a/g.exe");
  EXPECT_EQ(wine_host_path("C:\\a\\g.exe", {std::nullopt, std::nullopt, "/h"}), "/h/.wine/drive_c/a/g.exe");
  EXPECT_EQ(wine_host_path("D:\\a\\g.exe", {"/p1", std::nullopt, std::nullopt}), std::nullopt);

  using namespace std::string_literals;
  const auto env = wine_environment("A=1\0WINEPREFIX=/w\0WINEPREFIXX=/no\0HOME=/h\0STEAM_COMPAT_DATA_PATH=/s"s);
  EXPECT_EQ(env.wineprefix, "/w");
  EXPECT_EQ(env.home, "/h");
  EXPECT_EQ(env.steam_compat_data_path, "/s");
}

TEST(StatStartTicks, NameWithParenthesesAndSpaces) {
  EXPECT_EQ(stat_start_ticks(stat_line(1, "a) (b c", 4242)), 4242u);
  EXPECT_EQ(stat_start_ticks("1 (x) S 0 0"), std::nullopt);
  EXPECT_EQ(stat_start_ticks("garbage"), std::nullopt);
}

TEST(StatStartTicks, TheNumberAsWritten) {
  struct Case {
    std::string field;
    std::optional<std::uint64_t> ticks;
  };
  const std::vector<Case> cases = {
      {"0", 0},
      {"007", 7},
      {"18446744073709551615", 18446744073709551615ull},
      {"18446744073709551616", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"12ab", 12},
      {"-5", std::nullopt},
      {"+5", std::nullopt},
      {"x1", std::nullopt},
  };
  for (const auto& c : cases) {
    std::string line = "1 (x) S";
    for (int f = 4; f <= 21; ++f) line += " 0";
    EXPECT_EQ(stat_start_ticks(line + "  " + c.field + " 0 0\n"), c.ticks) << c.field;
  }
}

// Field 22 as a plain reading finds it: runs of spaces part the fields, a line break ends them.
std::optional<std::uint64_t> plain_start_ticks(std::string_view line) {
  const auto close = line.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view rest = line.substr(close + 1);
  rest = rest.substr(0, rest.find('\n'));
  int field = 2;
  for (std::size_t i = 0; i < rest.size();) {
    if (rest[i] == ' ') {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < rest.size() && rest[i] != ' ') ++i;
    if (++field == 22) {
      std::uint64_t v = 0;
      const auto [p, ec] = std::from_chars(rest.data() + start, rest.data() + i, v);
      if (ec != std::errc() || p == rest.data() + start) return std::nullopt;
      return v;
    }
  }
  return std::nullopt;
}

TEST(StatStartTicks, FieldsOfAnyWidthAndSpacing) {
  // Fields of one to eleven bytes parted by one to three spaces, so that fields and their
  // gaps fall across every eight-byte boundary; some lines cut short or broken early.
  std::uint32_t seed = 12345;
  auto next = [&](std::uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  for (int round = 0; round < 2000; ++round) {
    std::string line = std::to_string(round) + " (" + std::string(next(20), 'x') + ") ";
    if (next(4) == 0) line.pop_back();  // no space after the name
    const int fields = 15 + static_cast<int>(next(12));
    for (int f = 3; f <= fields; ++f) {
      std::string value = std::to_string(next(1000000));
      if (next(10) == 0) value = std::string(1 + next(10), '9');
      if (next(25) == 0) value = "a\t" + value;
      line += value;
      if (next(30) == 0) line += '\n';
      line += std::string(1 + (next(4) == 0 ? next(3) : 0), ' ');
    }
    if (next(2) == 0) line += '\n';
    EXPECT_EQ(stat_start_ticks(line), plain_start_ticks(line)) << line;
  }
}

TEST(ProcListerReal, FindsOwnChildProcess) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
    _exit(127);
  }
  // The exe link turns to sleep once exec is done; until then it is this test's own binary.
  // Right after the exec the new program has no resident pages yet.
  std::optional<process::ProcessInfo> found;
  const ProcLister lister;
  test::eventually([&] {
    for (const auto& p : lister.list_processes())
      if (p.pid == static_cast<std::uint32_t>(child) && p.name == "sleep") found = p;
    return found.has_value() && found->memory_bytes > 0;
  });
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  ASSERT_TRUE(found);
  ASSERT_TRUE(found->executable_path);
  EXPECT_EQ(fs::path(*found->executable_path).filename(), "sleep");
  const auto now = static_cast<std::uint64_t>(std::time(nullptr));
  EXPECT_LE(found->start_time_s, now + 1);
  EXPECT_GE(found->start_time_s + 60, now);
  EXPECT_GT(found->memory_bytes, 0u);
}

// A child that execs another program of the same kernel name is seen running the new one.
TEST(ProcListerReal, AnExecOfAnotherProgramOfTheSameNameIsSeen) {
  const TempDir tmp;
  for (const char* dir : {"a", "b"}) {
    fs::create_directories(tmp.path() / dir);
    fs::copy_file("/bin/sh", tmp.path() / dir / "run");
    fs::permissions(tmp.path() / dir / "run", fs::perms::owner_all);
  }
  const std::string first = fs::canonical(tmp.path() / "a/run");
  const std::string second = fs::canonical(tmp.path() / "b/run");
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::dup2(go[0], 0);
    ::close(go[1]);
    // Waits for a line, then becomes the other copy, which waits on.
    execl(first.c_str(), "run", "-c", "read x; exec \"$0\" -c 'read y'", second.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ::close(go[0]);
  const ProcLister lister;
  auto runs = [&](const std::string& path) {
    return test::eventually([&] {
      for (const auto& p : lister.list_processes())
        if (p.pid == static_cast<std::uint32_t>(child) && p.executable_path == path) return p.name == "run";
      return false;
    });
  };
  EXPECT_TRUE(runs(first));
  ASSERT_EQ(::write(go[1], "go\n", 3), 3);
  EXPECT_TRUE(runs(second));
  ::close(go[1]);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
}

// The stat file kept open for a child reads no more once the child is gone; the pass
// neither lists it nor keeps its file.
TEST(ProcListerReal, AnEndedChildIsNotListedAndItsFileIsClosed) {
  const ProcLister lister;
  auto listed = [&](pid_t pid) {
    return std::ranges::any_of(lister.list_processes(),
                               [&](const process::ProcessInfo& p) { return p.pid == static_cast<std::uint32_t>(pid); });
  };
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
    _exit(127);
  }
  // Whether one of this process's descriptors is the child's stat file.
  auto holds_its_file = [&] {
    const std::string file = "/proc/" + std::to_string(child) + "/stat";
    for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
      std::error_code ec;
      if (fs::read_symlink(fd.path(), ec).native().starts_with(file)) return true;
    }
    return false;
  };
  EXPECT_TRUE(listed(child));
  EXPECT_TRUE(holds_its_file());
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_FALSE(listed(child));
  EXPECT_FALSE(holds_its_file());
}

// A program on PATH, or empty.
std::string on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  for (std::string_view rest = path ? path : ""; !rest.empty();) {
    const auto colon = rest.find(':');
    const fs::path candidate = fs::path(rest.substr(0, colon)) / program;
    if (candidate.is_absolute() && ::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
  }
  return {};
}

// Real Wine processes, named by a host path, a path relative to their working folder and a
// drive letter of their prefix, are each seen running the file they run.
TEST(ProcListerReal, WineProgramsAreSeenAsTheFileTheyRun) {
  if (on_path("wine").empty()) GTEST_SKIP() << "wine is not installed; the fake /proc rows cover the same command lines";
  const TempDir tmp;
  const fs::path prefix = tmp.path() / "pfx";
  const std::map<std::string, std::string> env = {{"WINEPREFIX", prefix.string()},
                                                  {"WINEDEBUG", "-all"},
                                                  {"WINEDLLOVERRIDES", "mscoree,mshtml="},
                                                  {"DISPLAY", ""},
                                                  {"WAYLAND_DISPLAY", ""}};
  // The first start makes the prefix; its console program stands in for a game.
  test::Child boot({"wine", "cmd.exe", "/c", "exit"}, env);
  ASSERT_EQ(boot.wait_exit(std::chrono::minutes(4)), 0) << "wine could not make a prefix";
  const fs::path console = prefix / "drive_c/windows/system32/cmd.exe";
  ASSERT_TRUE(fs::exists(console));
  const fs::path host_game = tmp.path() / "My Games" / "Quest Land" / "quest.exe";
  const fs::path prefix_game = prefix / "drive_c" / "Games" / "Quest" / "quest.exe";
  for (const auto& to : {host_game, prefix_game}) {
    fs::create_directories(to.parent_path());
    fs::copy_file(console, to);
  }

  // Each waits on a pipe this test holds open.
  int in[2];
  ASSERT_EQ(::pipe(in), 0);
  const auto environment = test::merged_environment(env);
  auto start = [&](const fs::path& cwd, const std::string& argument) {
    return test::Child([&, cwd, argument]() -> int {
      if (::chdir(cwd.c_str()) != 0 || ::dup2(in[0], STDIN_FILENO) < 0) return 126;
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
      std::vector<char*> envp;
      for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
      envp.push_back(nullptr);
      ::execvpe("wine", std::array{const_cast<char*>("wine"), const_cast<char*>(argument.c_str()),
                                   static_cast<char*>(nullptr)}.data(), envp.data());
      return 127;
    });
  };
  struct Run {
    std::string form;
    test::Child child;
    std::string want;
  };
  std::vector<Run> runs;
  runs.push_back({"host path", start(tmp.path(), host_game.string()), fs::canonical(host_game).string()});
  runs.push_back({"relative path", start(host_game.parent_path(), "./quest.exe"), fs::canonical(host_game).string()});
  runs.push_back({"drive letter", start(tmp.path(), "C:\\Games\\Quest\\quest.exe"), fs::canonical(prefix_game).string()});
  ::close(in[0]);

  const ProcLister lister;
  std::map<std::uint32_t, process::ProcessInfo> seen;
  const bool all = test::eventually(
      [&] {
        seen.clear();
        for (auto& p : lister.list_processes()) seen.emplace(p.pid, std::move(p));
        return std::ranges::all_of(runs, [&](const Run& r) {
          const auto it = seen.find(static_cast<std::uint32_t>(r.child.pid()));
          return it != seen.end() && it->second.executable_path == r.want;
        });
      },
      std::chrono::minutes(2));
  for (const auto& r : runs) {
    SCOPED_TRACE(r.form);
    const auto it = seen.find(static_cast<std::uint32_t>(r.child.pid()));
    ASSERT_NE(it, seen.end());
    EXPECT_EQ(it->second.name, "quest.exe");
    EXPECT_EQ(it->second.executable_path, r.want);
  }
  EXPECT_TRUE(all);
  ::close(in[1]);
  runs.clear();
  test::Child stop_server({"wineserver", "-k"}, env);
  stop_server.wait_exit(std::chrono::seconds(30));
}

}  // namespace
}  // namespace kavo::platform::posix
