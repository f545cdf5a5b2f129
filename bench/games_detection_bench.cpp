// The game detection pass runs on a timer and after every launch, on the UI thread:
// one whole pass over 500 processes and 200 Steam manifests, and the real /proc scan.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "features/games/game_detection.hpp"
#include "platform/fake/fake_process_lister.hpp"
#include "platform/posix/proc_lister.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using kavo::platform::process::ProcessInfo;

std::vector<ProcessInfo> processes(const fs::path& steam, int count) {
  std::vector<ProcessInfo> out;
  for (int i = 0; i < count; ++i) {
    ProcessInfo p;
    p.pid = static_cast<std::uint32_t>(1000 + i);
    p.start_time_s = 1700000000 + static_cast<std::uint64_t>(i);
    p.memory_bytes = (i % 7 == 0) ? 900ull << 20 : 50ull << 20;
    switch (i % 5) {
      case 0: p.executable_path = "/usr/lib/service" + std::to_string(i) + "/daemon"; break;
      case 1: p.executable_path = (steam / "steamapps" / "common" / ("App " + std::to_string(i % 200)) / "game").string(); break;
      case 2: p.executable_path = "D:\\Games\\Title " + std::to_string(i) + "\\title" + std::to_string(i) + ".exe"; break;
      case 3: p.executable_path = "/home/u/.local/bin/tool" + std::to_string(i); break;
      default: break;  // unreadable exe link
    }
    const auto& path = p.executable_path.value_or("proc" + std::to_string(i));
    p.name = path.substr(path.find_last_of("/\\") + 1).substr(0, 15);
    out.push_back(std::move(p));
  }
  return out;
}

void BM_DetectGamesSnapshot(benchmark::State& state) {
  kavo::test::TempDir tmp;
  const fs::path home = tmp.path() / "home";
  const fs::path steam = home / ".local" / "share" / "Steam";
  for (int i = 0; i < 200; ++i) {
    const std::string dir = "App " + std::to_string(i);
    tmp.write(steam / "steamapps" / ("appmanifest_" + std::to_string(10 + i) + ".acf"),
              "\"AppState\"\n{\n\t\"appid\"\t\t\"" + std::to_string(10 + i) + "\"\n\t\"name\"\t\t\"Game " +
                  std::to_string(i) + "\"\n\t\"installdir\"\t\t\"" + dir +
                  "\"\n\t\"SizeOnDisk\"\t\t\"123456789\"\n\t\"UserConfig\"\n\t{\n\t\t\"language\"\t\t\"english\"\n\t}\n}\n");
    fs::create_directories(steam / "steamapps" / "common" / dir);
  }
  const char* old = std::getenv("HOME");
  const std::string saved = old ? old : "";
  ::setenv("HOME", home.c_str(), 1);

  kavo::platform::fake::FakeProcessLister lister;
  lister.set_processes(processes(steam, 500));
  const fs::path data = tmp.path() / "data";
  std::size_t candidates = 0;
  for (auto _ : state) {
    auto snapshot = kavo::games::run_game_detection(data, lister);
    auto json = kavo::games::to_json(snapshot);
    candidates = snapshot.candidates.size();
    benchmark::DoNotOptimize(json);
  }
  state.counters["candidates"] = static_cast<double>(candidates);
  if (old) ::setenv("HOME", saved.c_str(), 1);
  else ::unsetenv("HOME");
}
BENCHMARK(BM_DetectGamesSnapshot)->Unit(benchmark::kMillisecond);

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
