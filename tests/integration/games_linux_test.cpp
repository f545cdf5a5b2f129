// The game commands on a Linux gaming machine, through the real command table with the
// real /proc lister and process starter: a Steam tree under $HOME reached through the
// ~/.steam/steam link, Proton and a runtime beside the games, Wine prefixes, a native
// program with a long name and a process that looks like a Wine game's.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/fake/fake_app.hpp"
#include "platform/fake/fake_audio_host.hpp"
#include "platform/fake/fake_display.hpp"
#include "platform/fake/fake_system_info.hpp"
#include "platform/posix/posix_launcher.hpp"
#include "platform/posix/proc_lister.hpp"
#include "support/child_process.hpp"
#include "support/command_call.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"

namespace kavo {
namespace {

namespace fs = std::filesystem;
using util::Json;

// Sets an environment variable for the scope of the object.
class ScopedEnv {
public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
  const char* name_;
  std::optional<std::string> old_;
};

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void make_executable(const fs::path& p) {
  fs::permissions(p, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec, fs::perm_options::add);
}

fs::path copy_program(const fs::path& to) {
  fs::create_directories(to.parent_path());
  fs::copy_file("/bin/sleep", to, fs::copy_options::overwrite_existing);
  make_executable(to);
  return to;
}

std::string acf(std::uint32_t id, const std::string& name, const std::string& dir) {
  return "\"AppState\"\n{\n\t\"appid\"\t\t\"" + std::to_string(id) + "\"\n\t\"name\"\t\t\"" + name +
         "\"\n\t\"installdir\"\t\t\"" + dir + "\"\n}\n";
}

// Runs `program` with `argv` (argv[0] as given) and `env` in a process group of its own.
test::Child start(const fs::path& program, std::vector<std::string> argv, std::vector<std::string> env) {
  return test::Child([program, argv, env]() mutable {
    std::vector<char*> args, envp;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    ::execve(program.c_str(), args.data(), envp.data());
    return 127;
  });
}

// Whether `child` runs `program` yet (until its exec it is a copy of this test).
bool runs(const test::Child& child, const fs::path& program) {
  std::error_code ec;
  const fs::path real = fs::canonical(program, ec);
  return test::eventually([&] { return fs::read_symlink("/proc/" + std::to_string(child.pid()) + "/exe", ec) == real; });
}

struct GamesOnLinux : ::testing::Test {
  test::TempDir tmp;
  fs::path home = tmp.path() / "home";
  fs::path steam = home / ".local/share/Steam";
  fs::path common = steam / "steamapps/common";
  fs::path prefix = home / ".wine";
  fs::path quest = prefix / "drive_c/Games/Quest/Quest.exe";
  fs::path bin = tmp.path() / "bin";
  ScopedEnv home_env{"HOME", home.string()};
  ScopedEnv path_env{"PATH", bin.string() + ":/usr/bin:/bin"};

  platform::fake::FakeApp app{{"main"}, tmp.path() / "data"};
  platform::posix::ProcLister lister;
  platform::posix::PosixLauncher launcher;
  platform::fake::FakeSystemInfo system_info;

  GamesOnLinux() {
    // Steam as its installer leaves it; its library list names the real folder.
    fs::create_directories(home / ".steam");
    fs::create_directories(steam / "steamapps");
    fs::create_directory_symlink(steam, home / ".steam/steam");
    tmp.write(steam / "steamapps/libraryfolders.vdf",
              "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" + steam.string() + "\"\n\t}\n}\n");
    for (const auto& [id, name, dir] : std::vector<std::tuple<std::uint32_t, std::string, std::string>>{
             {2348590, "Proton 8.0", "Proton 8.0"},
             {1628350, "Steam Linux Runtime 3.0 (sniper)", "SteamLinuxRuntime_sniper"},
             {620, "Portal 2", "Portal 2"}}) {
      tmp.write(steam / "steamapps" / ("appmanifest_" + std::to_string(id) + ".acf"), acf(id, name, dir));
      fs::create_directories(common / dir);
    }
    tmp.write(common / "Proton 8.0/toolmanifest.vdf", "\"manifest\" { }");
    tmp.write(common / "SteamLinuxRuntime_sniper/toolmanifest.vdf", "\"manifest\" { }");
    // A Wine prefix with its C: link, a game in it, and World of Warcraft in a Lutris prefix.
    tmp.write(quest, "MZ");
    fs::create_directories(prefix / "dosdevices");
    fs::create_directory_symlink("../drive_c", prefix / "dosdevices/c:");
    tmp.write(home / "Games/world-of-warcraft/drive_c/Program Files (x86)/World of Warcraft/_retail_/Wow.exe", "MZ");
    fs::create_directories(bin);
  }

  app::CommandServices services() {
    app::CommandServices s;
    s.launcher = &launcher;
    s.processes = &lister;
    s.audio = std::make_shared<platform::fake::FakeAudioHost>();
    s.display = std::make_shared<platform::fake::FakeDisplay>();
    s.system_info = &system_info;
    return s;
  }

  static const Json* by_pid(const Json& snapshot, pid_t pid) {
    for (const auto& c : snapshot["candidates"])
      if (c.contains("pid") && c["pid"] == pid) return &c;
    return nullptr;
  }
};

TEST_F(GamesOnLinux, SnapshotBindIgnoreAndLaunchThroughTheRealCommands) {
  // A native game whose file name is longer than the kernel's 15 bytes, a program of Proton's,
  // and a process laid out as Wine runs a game: the loader's file, the Windows path as
  // argv[0], the prefix in its environment.
  const fs::path long_game = copy_program(home / "Games/Long Quest/averyverylonggamename");
  test::Child native = start(long_game, {long_game.string(), "60"}, {});
  const fs::path proton_program = copy_program(common / "Proton 8.0/files/bin/protonfixes");
  test::Child tool = start(proton_program, {proton_program.string(), "60"}, {});
  const fs::path loader = copy_program(tmp.path() / "wine/bin/wine64-preloader");
  test::Child wine = start(loader, {"C:\\Games\\Quest\\Quest.exe", "60"}, {"WINEPREFIX=" + prefix.string()});
  ASSERT_TRUE(runs(native, long_game) && runs(tool, proton_program) && runs(wine, loader));

  test::CommandDriver driver{app, services()};
  auto snapshot = [&] {
    auto a = driver.call("detect_games_snapshot");
    EXPECT_TRUE(a.result) << a.result.error();
    return a.result ? *a.result : Json::object();
  };

  auto s = snapshot();
  const Json* lg = by_pid(s, native.pid());
  ASSERT_NE(lg, nullptr) << s.dump();
  EXPECT_EQ((*lg)["process_name"], "averyverylonggamename");
  EXPECT_EQ((*lg)["status"], "unknown_running");
  EXPECT_EQ((*lg)["reason"], "games_root");
  EXPECT_EQ(by_pid(s, tool.pid()), nullptr) << "Proton is no game";
  const Json* wq = by_pid(s, wine.pid());
  ASSERT_NE(wq, nullptr) << s.dump();
  EXPECT_EQ((*wq)["process_name"], "Quest.exe");
  EXPECT_EQ((*wq)["executable_path"], fs::canonical(prefix / "drive_c").string() + "/Games/Quest/Quest.exe");
  EXPECT_EQ((*wq)["guessed_name"], "Quest");
  std::vector<std::string> others;
  for (const auto& c : s["candidates"])
    if (c["status"] != "unknown_running") others.push_back(c["status"].get<std::string>() + ":" + c["game_name"].get<std::string>());
  EXPECT_EQ(others, (std::vector<std::string>{"launchable:Portal 2", "installed:World of Warcraft"})) << s.dump();

  // "Never ask" holds for the long name.
  auto ignored = driver.call("ignore_game_process",
                             Json{{"args", {{"executable_name", (*lg)["process_name"]},
                                            {"executable_path", (*lg)["executable_path"]}, {"mode", "never_ask"}}}});
  ASSERT_TRUE(ignored.result) << ignored.result.error();
  // The Wine game binds by the path the snapshot gave.
  auto bound = driver.call("bind_game_executable", Json{{"args", {{"game_id", "quest"}, {"game_name", "Quest"},
                                                                  {"executable_path", (*wq)["executable_path"]}}}});
  ASSERT_TRUE(bound.result) << bound.result.error();

  s = snapshot();
  EXPECT_EQ(by_pid(s, native.pid()), nullptr) << s.dump();
  wq = by_pid(s, wine.pid());
  ASSERT_NE(wq, nullptr) << s.dump();
  EXPECT_EQ((*wq)["game_id"], "quest");
  EXPECT_EQ((*wq)["reason"], "user_binding_exact_path");

  // A native program starts directly, in its folder.
  const fs::path native_out = tmp.path() / "native.out";
  const fs::path script = tmp.write("home/Games/Native/run-native", "#!/bin/sh\nprintf '%s|' \"$0\" \"$@\" \"$PWD\" > '" +
                                                                   native_out.string() + "'\n");
  make_executable(script);
  auto started = driver.call("launch_game", Json{{"target", {{"kind", "executable"}, {"path", script.string()}}}});
  ASSERT_FALSE(started.result);
  EXPECT_EQ(started.result.error(), "executable_not_bound");  // bound on no machine, or on another one
  bound = driver.call("bind_game_executable", Json{{"args", {{"game_id", "native"}, {"game_name", "Native"},
                                                             {"executable_path", script.string()}}}});
  ASSERT_TRUE(bound.result) << bound.result.error();
  started = driver.call("launch_game", Json{{"target", {{"kind", "executable"}, {"path", script.string()}, {"args", {"a b"}}}}});
  ASSERT_TRUE(started.result) << started.result.error();
  ASSERT_TRUE(test::eventually([&] { return read_text(native_out).ends_with("|"); })) << read_text(native_out);
  EXPECT_EQ(read_text(native_out), script.string() + "|a b|" + script.parent_path().string() + "|");

  // The .exe through the wine on PATH, in its prefix.
  const fs::path wine_out = tmp.path() / "wine.out";
  tmp.write("bin/wine", "#!/bin/sh\nprintf '%s|' \"$@\" \"$WINEPREFIX\" \"$PWD\" > '" + wine_out.string() + "'\n");
  make_executable(bin / "wine");
  started = driver.call("launch_game", Json{{"target", {{"kind", "executable"}, {"path", (*wq)["executable_path"]}}}});
  ASSERT_TRUE(started.result) << started.result.error();
  EXPECT_EQ((*started.result)["kind"], "executable");
  ASSERT_TRUE(test::eventually([&] { return read_text(wine_out).ends_with("|"); })) << read_text(wine_out);
  const std::string exe = (*wq)["executable_path"];
  EXPECT_EQ(read_text(wine_out), exe + "|" + fs::canonical(prefix).string() + "|" + fs::path(exe).parent_path().string() + "|");

  // Without Wine the launch says what is missing: a PATH of the test's own, which no Wine
  // the machine may have installed is on.
  fs::remove(bin / "wine");
  ScopedEnv no_wine{"PATH", bin.string()};
  started = driver.call("launch_game", Json{{"target", {{"kind", "executable"}, {"path", exe}}}});
  ASSERT_FALSE(started.result);
  EXPECT_EQ(started.result.error(), "spawn_failed:wine not found on PATH; install Wine to start Windows programs");
}

}  // namespace
}  // namespace kavo
