// The game detection pass runs on a timer and after every launch: one whole pass over a
// /proc-shaped tree of 500 processes (desktop programs, kernel threads, unreadable ones, and
// native, Wine and Proton games with their environment, in whole stat lines) read by the
// real lister, a Linux Steam tree reached through the ~/.steam/steam link with 200
// manifests, Proton and a runtime, 20 compatdata prefixes and Lutris prefixes; as the timer
// runs it (a pass after a pass) and as the first pass after start; and the real /proc scan
// of this machine.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "features/games/game_detection.hpp"
#include "platform/posix/proc_lister.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using kavo::test::TempDir;
using namespace std::string_literals;

// A whole stat line (52 fields). A process we may trace shows where its program's code,
// stack, arguments and environment lie; another user's shows 1, 1 and zeros; a kernel
// thread, zeros.
std::string stat_line(int pid, const std::string& comm, int start, int rss_pages, unsigned flags, bool traced) {
  const std::uint64_t base = 0x55d000000000ull + static_cast<std::uint64_t>(pid) * 0x100000;
  const std::uint64_t stack = 0x7ffd00000000ull + static_cast<std::uint64_t>(pid) * 0x10000;
  const bool kernel_thread = (flags & 0x00200000) != 0;
  std::string line = std::to_string(pid) + " (" + comm + ") S";
  for (int f = 4; f <= 52; ++f) {
    std::uint64_t v = 0;
    switch (f) {
      case 9: v = flags; break;
      case 22: v = static_cast<std::uint64_t>(start) * 100; break;
      case 23: v = kernel_thread ? 0 : 4096000; break;
      case 24: v = static_cast<std::uint64_t>(rss_pages); break;
      case 26: v = kernel_thread ? 0 : traced ? base : 1; break;
      case 27: v = kernel_thread ? 0 : traced ? base + 0x20000 : 1; break;
      case 28: v = traced ? stack : 0; break;
      case 48: v = traced ? stack + 0x1000 : 0; break;
      case 49: case 50: v = traced ? stack + 0x1040 : 0; break;
      case 51: v = traced ? stack + 0x1f00 : 0; break;
      default: break;
    }
    line += " " + std::to_string(v);
  }
  return line + "\n";
}

std::string acf(int id, const std::string& name, const std::string& dir) {
  return "\"AppState\"\n{\n\t\"appid\"\t\t\"" + std::to_string(id) + "\"\n\t\"name\"\t\t\"" + name +
         "\"\n\t\"installdir\"\t\t\"" + dir +
         "\"\n\t\"SizeOnDisk\"\t\t\"123456789\"\n\t\"UserConfig\"\n\t{\n\t\t\"language\"\t\t\"english\"\n\t}\n}\n";
}

// The Steam tree, the prefixes and the /proc tree under `tmp`; answers the /proc root.
fs::path make_fixture(const TempDir& tmp, const fs::path& home) {
  const fs::path steam = home / ".local/share/Steam";
  fs::create_directories(home / ".steam");
  fs::create_directories(steam / "steamapps");
  fs::create_directory_symlink(steam, home / ".steam/steam");
  tmp.write(steam / "steamapps/libraryfolders.vdf",
            "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" + steam.string() + "\"\n\t}\n}\n");
  for (int i = 0; i < 200; ++i) {
    const std::string dir = "App " + std::to_string(i);
    tmp.write(steam / "steamapps" / ("appmanifest_" + std::to_string(10 + i) + ".acf"),
              acf(10 + i, "Game " + std::to_string(i), dir));
    fs::create_directories(steam / "steamapps/common" / dir);
  }
  tmp.write(steam / "steamapps/appmanifest_2348590.acf", acf(2348590, "Proton 8.0", "Proton 8.0"));
  tmp.write(steam / "steamapps/common/Proton 8.0/toolmanifest.vdf", "\"manifest\" { }");
  tmp.write(steam / "steamapps/appmanifest_1628350.acf", acf(1628350, "Steam Linux Runtime 3.0 (sniper)", "SniperRT"));
  tmp.write(steam / "steamapps/common/SniperRT/toolmanifest.vdf", "\"manifest\" { }");
  for (int i = 0; i < 20; ++i) {
    const fs::path pfx = steam / "steamapps/compatdata" / std::to_string(10 + i) / "pfx/drive_c";
    fs::create_directories(pfx / "Program Files/Common Files");
    fs::create_directories(pfx / "Program Files (x86)");
    fs::create_directories(pfx / "users/steamuser/AppData/Local");
  }
  for (const char* game : {"lutris-a", "lutris-b", "lutris-c"}) fs::create_directories(home / "Games" / game / "drive_c/Program Files");
  fs::create_directories(home / ".wine/drive_c/Program Files");
  fs::create_directories(home / ".wine/dosdevices");
  fs::create_directory_symlink("../drive_c", home / ".wine/dosdevices/c:");
  // Written when the games were installed, not a moment ago.
  const auto installed = fs::file_time_type::clock::now() - std::chrono::hours(24);
  for (const auto& entry : fs::recursive_directory_iterator(home))
    if (!entry.is_symlink()) fs::last_write_time(entry.path(), installed);
  fs::last_write_time(home, installed);

  const fs::path proc = tmp.path() / "proc";
  tmp.write(proc / "stat", "cpu 1 2 3\nbtime 1700000000\nprocesses 500\n");
  for (int i = 0; i < 500; ++i) {
    const int pid = 1000 + i;
    const fs::path dir = proc / std::to_string(pid);
    std::string exe;
    std::string cmdline;
    std::string environ;
    // Mostly what a desktop runs; a few dozen games among them.
    switch (i % 50 == 1 ? 1 : i % 50 == 2 ? 2 : i % 50 == 3 ? 3 : i % 5 == 0 ? 5 : i % 2 == 0 ? 0 : 4) {
      case 0: exe = "/usr/lib/service" + std::to_string(i % 40) + "/daemon-" + std::to_string(i); break;
      case 1: exe = (steam / "steamapps/common" / ("App " + std::to_string(i % 200)) / "game.x86_64").string(); break;
      case 2:  // a Proton game: the Windows path on drive Z:, the prefix in its environment
        exe = (steam / "steamapps/common/Proton 8.0/files/bin/wine64-preloader").string();
        cmdline = "Z:" + (steam / "steamapps/common" / ("App " + std::to_string(i % 200)) / "Game.exe").string();
        for (auto& c : cmdline)
          if (c == '/') c = '\\';
        environ = "PATH=/usr/bin\0STEAM_COMPAT_DATA_PATH="s + (steam / "steamapps/compatdata/10").string() + "\0"s;
        break;
      case 3:  // a Wine game on C:, resolved through the prefix's dosdevices link
        exe = "/usr/lib/wine/wine64-preloader";
        cmdline = "C:\\Games\\Title " + std::to_string(i) + "\\title" + std::to_string(i) + ".exe";
        environ = "WINEPREFIX="s + (home / ".wine").string() + "\0HOME="s + home.string() + "\0"s;
        break;
      case 4: exe = (home / ".local/bin" / ("a-long-tool-name-" + std::to_string(i))).string(); break;
      default: break;  // no exe link: a kernel thread, or another user's process
    }
    const bool kernel_thread = exe.empty() && i % 10 == 0;
    const std::string base = exe.substr(exe.find_last_of('/') + 1);
    const std::string comm =
        (kernel_thread ? "kworker/" + std::to_string(i) : exe.empty() ? "session-" + std::to_string(i) : base).substr(0, 15);
    const int rss = kernel_thread ? 0 : (i % 7 == 0) ? 230400 : 12800;
    tmp.write(dir / "stat", stat_line(pid, comm, i, rss, kernel_thread ? 0x00208040 : 0x00400100, !exe.empty()));
    tmp.write(dir / "comm", comm + "\n");
    tmp.write(dir / "statm", "1000000 " + std::to_string(rss) + " 3 4 0 5 0\n");
    if (!exe.empty()) fs::create_symlink(exe, dir / "exe");
    tmp.write(dir / "cmdline", (cmdline.empty() ? exe : cmdline) + std::string(1, '\0'));
    if (!environ.empty()) tmp.write(dir / "environ", environ);
  }
  return proc;
}

// The fixture with HOME pointing into it while it lives.
struct Fixture {
  TempDir tmp;
  fs::path home = tmp.path() / "home";
  fs::path proc = make_fixture(tmp, home);
  fs::path data = tmp.path() / "data";
  const char* old = std::getenv("HOME");
  std::string saved = old ? old : "";
  Fixture() { ::setenv("HOME", home.c_str(), 1); }
  ~Fixture() {
    if (old) ::setenv("HOME", saved.c_str(), 1);
    else ::unsetenv("HOME");
  }
};

std::size_t one_pass(const Fixture& f, const kavo::platform::posix::ProcLister& lister,
                     kavo::games::GameDetectionCache* cache) {
  auto snapshot = kavo::games::run_game_detection(f.data, lister, kavo::games::real_file_system_facts(),
                                                  kavo::util::system_clock(), cache);
  const std::size_t candidates = snapshot.candidates.size();
  // As the command answers it: the snapshot's texts move into the JSON.
  auto json = kavo::games::to_json(std::move(snapshot));
  benchmark::DoNotOptimize(json);
  return candidates;
}

// The pass as the app's timer runs it: the lister and the cache outlive it, so every pass
// after the first finds what the previous one read.
void BM_DetectGamesSnapshot(benchmark::State& state) {
  const Fixture f;
  const kavo::platform::posix::ProcLister lister(f.proc);
  kavo::games::GameDetectionCache cache;
  std::size_t candidates = one_pass(f, lister, &cache);
  for (auto _ : state) candidates = one_pass(f, lister, &cache);
  state.counters["candidates"] = static_cast<double>(candidates);
}
BENCHMARK(BM_DetectGamesSnapshot)->Unit(benchmark::kMillisecond);

// The first pass after start: nothing kept from before.
void BM_DetectGamesFirstPass(benchmark::State& state) {
  const Fixture f;
  std::size_t candidates = 0;
  for (auto _ : state) {
    const kavo::platform::posix::ProcLister lister(f.proc);
    kavo::games::GameDetectionCache cache;
    candidates = one_pass(f, lister, &cache);
  }
  state.counters["candidates"] = static_cast<double>(candidates);
}
BENCHMARK(BM_DetectGamesFirstPass)->Unit(benchmark::kMillisecond);

void BM_ProcScanOfThisMachine(benchmark::State& state) {
  const kavo::platform::posix::ProcLister lister;
  std::size_t count = 0;
  for (auto _ : state) {
    auto list = lister.list_processes();
    count = list.size();
    benchmark::DoNotOptimize(list);
  }
  state.counters["processes"] = static_cast<double>(count);
}
BENCHMARK(BM_ProcScanOfThisMachine)->Unit(benchmark::kMillisecond);

}  // namespace
