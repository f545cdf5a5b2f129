// What the real signed-in program costs beside a game, under Xvfb with openbox, a private
// PulseAudio daemon and the loopback fake backend (the test-settings build only):
//  - CPU time (utime + stime from /proc) of its whole process tree, native and web
//    processes apart, as % of one core over KAVO_IDLE_SECONDS (60 by default) after a turn,
//    per window state: the overlay's orb showing with the hub behind a fullscreen window;
//    the overlay turned off with the hub covered, and with the hub minimised; and, for
//    reference, during a turn;
//  - wake-ups per second of the native process (voluntary + involuntary context switches
//    of its threads), the busiest threads named, and CPU and wake-ups of each web process;
//    under automation one of them holds only the browser pane's blank page (made at start
//    so a session reaches every window; without automation it starts at the pane's first use);
//  - RSS and PSS of the web processes every 50 turns over 300 turns.
// Run: kavo_app_bench --benchmark_filter=Idle (or =WebMemory); the load average of the
// machine is printed beside the figures. Nothing talks to the program while it is measured.
// The microphone is a FIFO source fed every 10 ms, which hands over each write whatever
// its streams ask; KAVO_BENCH_MIC=paced makes it a null source (silence) that wakes as
// often as its streams' latency asks, as a device under timer scheduling does.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kavo_build_settings.hpp"
#include "platform/pulse/pulse_daemon.hpp"
#include "support/fake_backend.hpp"
#include "support/signed_in.hpp"

// Last: Xlib's macros would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include "support/x_fullscreen.hpp"
#include "support/x_keyboard.hpp"
#include "support/xkb_keys.hpp"
#undef Status

namespace {

using namespace kavo::test;
namespace settings = kavo::build_settings;

constexpr auto kHub = "kavo://localhost/index.html?mode=hub";
constexpr auto kOverlay = "kavo://localhost/index.html?mode=overlay";
constexpr auto kElement = "element-6066-11e4-a52e-4f735466cecf";

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

std::chrono::seconds idle_seconds() {
  const char* v = std::getenv("KAVO_IDLE_SECONDS");
  const int n = v ? std::atoi(v) : 0;
  return std::chrono::seconds(n > 0 ? n : 60);
}

bool paced_mic() {
  const char* v = std::getenv("KAVO_BENCH_MIC");
  return v && std::string(v) == "paced";
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The numeric value after "key:" in a /proc status-like text; 0 when absent.
long field(const std::string& text, const std::string& key) {
  const auto at = text.find("\n" + key + ":");
  if (at == std::string::npos) return text.rfind(key + ":", 0) == 0 ? std::atol(text.c_str() + key.size() + 1) : 0;
  return std::atol(text.c_str() + at + key.size() + 2);
}

std::vector<int> numeric_entries(const std::string& dir) {
  std::vector<int> out;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(d))
      if (e->d_name[0] >= '0' && e->d_name[0] <= '9') out.push_back(std::atoi(e->d_name));
    ::closedir(d);
  }
  return out;
}

// A WebKit web process (its name cut to 15 characters: "WebKitWebProces").
bool web_process(const std::string& comm) { return comm.rfind("WebKitWebProc", 0) == 0; }

struct Stat {
  int ppid = 0;
  std::string comm;
  double cpu_s = 0;  // utime + stime
};

std::optional<Stat> stat_of(const std::string& path) {
  const auto text = read_text(path);
  const auto open = text.find('('), close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos) return std::nullopt;
  Stat s;
  s.comm = text.substr(open + 1, close - open - 1);
  std::istringstream rest(text.substr(close + 2));
  std::vector<std::string> f;
  for (std::string w; rest >> w && f.size() < 13;) f.push_back(w);  // state .. stime
  if (f.size() < 13) return std::nullopt;
  s.ppid = std::atoi(f[1].c_str());
  static const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
  s.cpu_s = (std::atof(f[11].c_str()) + std::atof(f[12].c_str())) / tick;
  return s;
}

// `root` and every process below it.
std::vector<int> tree_of(int root) {
  std::map<int, int> parent;
  for (int pid : numeric_entries("/proc"))
    if (auto s = stat_of("/proc/" + std::to_string(pid) + "/stat")) parent[pid] = s->ppid;
  std::vector<int> out{root};
  for (std::size_t i = 0; i < out.size(); ++i)
    for (const auto& [pid, pp] : parent)
      if (pp == out[i]) out.push_back(pid);
  return out;
}

// One look at the program's tree.
struct Sample {
  std::chrono::steady_clock::time_point at;
  double native_s = 0, web_s = 0, other_s = 0;
  std::map<int, std::pair<std::string, long>> threads;  // native tid -> (name, context switches)
  std::map<int, std::pair<std::string, double>> web_threads;  // web tid -> (name, CPU seconds)
  std::map<int, double> web_processes;  // web pid -> CPU seconds
  std::map<int, std::map<int, long>> web_switches;  // web pid -> tid -> context switches
};

Sample sample(int native) {
  Sample s;
  s.at = std::chrono::steady_clock::now();
  for (int pid : tree_of(native)) {
    const auto st = stat_of("/proc/" + std::to_string(pid) + "/stat");
    if (!st) continue;
    if (pid == native) s.native_s = st->cpu_s;
    else if (web_process(st->comm)) {
      s.web_s += st->cpu_s;
      s.web_processes[pid] = st->cpu_s;
      const auto task = "/proc/" + std::to_string(pid) + "/task/";
      auto& switches = s.web_switches[pid];
      for (int tid : numeric_entries(task)) {
        if (auto t = stat_of(task + std::to_string(tid) + "/stat")) s.web_threads[tid] = {t->comm, t->cpu_s};
        const auto status = read_text(task + std::to_string(tid) + "/status");
        switches[tid] = field(status, "voluntary_ctxt_switches") + field(status, "nonvoluntary_ctxt_switches");
      }
    } else {
      s.other_s += st->cpu_s;
    }
  }
  const auto task = "/proc/" + std::to_string(native) + "/task/";
  for (int tid : numeric_entries(task)) {
    const auto status = read_text(task + std::to_string(tid) + "/status");
    auto name = read_text(task + std::to_string(tid) + "/comm");
    if (!name.empty() && name.back() == '\n') name.pop_back();
    s.threads[tid] = {name, field(status, "voluntary_ctxt_switches") + field(status, "nonvoluntary_ctxt_switches")};
  }
  return s;
}

struct Cost {
  double native_pct = 0, web_pct = 0, other_pct = 0, wakeups = 0;
  std::map<std::string, double> by_thread;  // wake-ups per second, by thread name
  std::map<std::string, double> web_by_thread;  // % of one core, by web thread name
  std::map<int, double> web_by_process;  // % of one core, by web pid
  std::map<int, double> web_wakeups;     // wake-ups per second, by web pid
  double total() const { return native_pct + web_pct + other_pct; }
};

Cost cost(const Sample& a, const Sample& b) {
  Cost c;
  const double s = std::chrono::duration<double>(b.at - a.at).count();
  c.native_pct = 100 * (b.native_s - a.native_s) / s;
  c.web_pct = 100 * (b.web_s - a.web_s) / s;
  c.other_pct = 100 * (b.other_s - a.other_s) / s;
  for (const auto& [tid, t] : b.threads) {
    const auto before = a.threads.find(tid);
    const double n = static_cast<double>(t.second - (before == a.threads.end() ? 0 : before->second.second)) / s;
    c.wakeups += n;
    c.by_thread[t.first] += n;
  }
  for (const auto& [pid, t] : b.web_processes) {
    const auto before = a.web_processes.find(pid);
    c.web_by_process[pid] = 100 * (t - (before == a.web_processes.end() ? 0 : before->second)) / s;
    // Threads that ended between the two looks are left out.
    const auto was = a.web_switches.find(pid);
    const auto now = b.web_switches.find(pid);
    long n = 0;
    if (now != b.web_switches.end())
      for (const auto& [tid, count] : now->second) {
        const bool known = was != a.web_switches.end() && was->second.contains(tid);
        n += count - (known ? was->second.at(tid) : 0);
      }
    c.web_wakeups[pid] = static_cast<double>(n) / s;
  }
  for (const auto& [tid, t] : b.web_threads) {
    const auto before = a.web_threads.find(tid);
    c.web_by_thread[t.first] += 100 * (t.second - (before == a.web_threads.end() ? 0 : before->second.second)) / s;
  }
  return c;
}

// Resident and proportional set sizes (MB) of processes.
std::pair<double, double> memory_of(const std::vector<int>& pids) {
  double rss = 0, pss = 0;
  for (int pid : pids) {
    rss += static_cast<double>(field(read_text("/proc/" + std::to_string(pid) + "/status"), "VmRSS")) / 1024;
    pss += static_cast<double>(field(read_text("/proc/" + std::to_string(pid) + "/smaps_rollup"), "Pss")) / 1024;
  }
  return {rss, pss};
}

// One line per process: RSS, PSS and anonymous memory (MB).
std::string memory_lines(const std::vector<int>& pids) {
  std::string out;
  for (int pid : pids) {
    const auto rollup = read_text("/proc/" + std::to_string(pid) + "/smaps_rollup");
    char line[160];
    std::snprintf(line, sizeof line, "%s%d: RSS %.1f PSS %.1f anon %.1f", out.empty() ? "" : "; ", pid,
                  static_cast<double>(field(read_text("/proc/" + std::to_string(pid) + "/status"), "VmRSS")) / 1024,
                  static_cast<double>(field(rollup, "Pss")) / 1024, static_cast<double>(field(rollup, "Anonymous")) / 1024);
    out += line;
  }
  return out;
}

int soak_turns() {
  const char* v = std::getenv("KAVO_SOAK_TURNS");
  const int n = v ? std::atoi(v) : 0;
  return n > 0 ? n : 300;
}

std::chrono::milliseconds soak_pause() {
  const char* v = std::getenv("KAVO_SOAK_PAUSE_MS");
  return std::chrono::milliseconds(v ? std::max(0, std::atoi(v)) : 0);
}

// The signed-in program beside a game, started once.
class App {
public:
  static App& get() {
    static App app;
    return app;
  }
  const std::string& failed() const { return failed_; }
  int native() const { return native_; }
  std::vector<int> web() const {
    std::vector<int> out;
    for (int pid : tree_of(native_))
      if (auto s = stat_of("/proc/" + std::to_string(pid) + "/stat"); s && web_process(s->comm))
        out.push_back(pid);
    return out;
  }

  // One push-to-talk turn, back to idle; false when the hub did not come back in time.
  bool turn() {
    keyboard_->key(XK_Control_L, true);
    keyboard_->key(XK_space, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    keyboard_->key(XK_space, false);
    keyboard_->key(XK_Control_L, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return wait_until([&] { return phase() == "idle"; }, std::chrono::seconds(30));
  }

  // What `script` answers in each page, for the record.
  std::string per_page(const char* script, const char* separator) {
    std::string out;
    for (const auto* page : {kHub, kOverlay}) {
      if (!app_.wd->find_page(page)) continue;
      const auto v = app_.wd->run(script);
      out += std::string(out.empty() ? "" : separator) + (page == kHub ? "hub " : "overlay ") + v.dump();
    }
    return out;
  }

  // Whether WebKit shows each page as visible.
  std::string page_visibility() { return per_page("return document.visibilityState;", ", "); }

  // How many elements each page holds.
  std::string page_figures() {
    return per_page("return {elements: document.getElementsByTagName('*').length};", "; ");
  }

  // The window state asked for: the overlay's orb on or off, the game over the hub, the hub
  // minimised.
  std::string arrange(bool overlay, bool covered, bool minimised) {
    game_.hide();
    game_.iconify("Kavo Hub", false);
    if (overlay != overlay_on_) {
      if (auto f = toggle_overlay(); !f.empty()) return f;
      overlay_on_ = overlay;
    }
    // What each page animates now, for the record.
    for (const auto* page : {kHub, kOverlay}) {
      if (!app_.wd->find_page(page)) continue;
      const auto running = app_.wd->run(
          "return document.getAnimations().filter((a) => a.playState === 'running').map((a) => "
          "(a.animationName || a.constructor.name) + ' on ' + (a.effect && a.effect.target ? "
          "(a.effect.target.getAttribute('class') || a.effect.target.tagName) : '?'));");
      std::fprintf(stderr, "[bench] %s runs: %s\n", page, running.dump().c_str());
      // Who asks for animation frames: counted for two seconds.
      app_.wd->run(
          "if (!window.__benchFrames) { const ask = window.requestAnimationFrame.bind(window);"
          " window.__benchFrames = {n: 0, from: {}};"
          " window.requestAnimationFrame = (cb) => { const f = window.__benchFrames; f.n++;"
          " const at = (new Error().stack || '').split('\\n')[1] || '?'; f.from[at] = (f.from[at] || 0) + 1;"
          " return ask(cb); }; }"
          "window.__benchFrames.n = 0; window.__benchFrames.from = {}; return true;");
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    for (const auto* page : {kHub, kOverlay}) {
      if (!app_.wd->find_page(page)) continue;
      const auto frames = app_.wd->run("return window.__benchFrames || null;");
      std::fprintf(stderr, "[bench] %s frames asked in 2 s: %s\n", page, frames.dump().c_str());
    }
    if (app_.wd->find_page(kOverlay) &&
        app_.wd->run("return document.querySelector('.concept-overlay-orb-button') !== null;") != Json(overlay))
      return overlay ? "the overlay's orb is not shown" : "the overlay's orb is still shown";
    if (minimised && !game_.iconify("Kavo Hub", true)) return "no hub window to minimise";
    if (covered && !game_.show()) return "the game did not show";
    return {};
  }

private:
  App() : game_(x_display(), 0x202020) {  // a dark game
    if (failed_.empty()) failed_ = start();
  }
  std::string start() {
    if (settings::kAuthProvider != "test") return "this build signs in with the hosted service: build it with the test settings";
    // The port is the build's: another run of the signed-in suites may hold it for a while.
    std::string busy;
    if (!wait_until([&] { return (busy = claim_backend_port(settings::kBackendBaseUrl, port_)).empty(); },
                    std::chrono::minutes(15)))
      return busy;
    auto sources = two_mics_and_speakers();
    if (paced_mic()) {
      sources.push_back("load-module module-null-source source_name=quiet rate=48000 channels=2");
      sources.push_back("set-default-source quiet");
    }
    daemon_.emplace(sources);
    if (!daemon_->ready()) return "no PulseAudio daemon";
    daemon_->feed_sine(daemon_->dir() / "mic0.fifo", 440, 0.5);
    if (!wm_.start({"sh", "-c", "exec openbox --sm-disable 2>/dev/null"}, x_.display, home_)) return "openbox did not start";
    auto vars = opener_.vars();
    vars["PULSE_SERVER"] = daemon_->server();
    app_.launcher = {"node", fake_backend_script(), "--settings", build_settings_file().string(), "--tone", "--"};
    if (auto f = app_.start(x_.display, home_, {"--automation"}, vars); !f.empty()) return f;
    if (auto f = attach_to_hub(app_); !f.empty()) return f;
    if (auto f = wait_for_sign_in_screen(*app_.wd); !f.empty()) return f;
    if (auto f = sign_in_through_login_page(*app_.wd, opener_, port_, program_env(home_, x_.display, vars)); !f.empty())
      return f;
    if (auto f = wait_for_signed_in_hub(*app_.wd); !f.empty()) return f;
    for (int pid : tree_of(app_.app.pid()))
      if (auto s = stat_of("/proc/" + std::to_string(pid) + "/stat"); s && s->comm == "kavomate") native_ = pid;
    if (native_ == 0) return "no kavomate process below the launcher";
    keyboard_ = std::make_unique<XTestKeys>(x_.display);
    if (!game_.ok()) return "no display for the game";
    std::this_thread::sleep_for(std::chrono::seconds(2));
    for (int i = 0; i < 3; ++i)
      if (!turn()) return "a warm-up turn did not come back to idle";
    return {};
  }
  ~App() { stop_app(app_); }

  const std::string& x_display() {
    if (!x_.start()) failed_ = "Xvfb did not start";
    return x_.display;
  }
  std::string phase() {
    if (!app_.wd->find_page(kHub)) return "";
    const auto probe = app_.wd->run("return window.__KAVO_TURN_PROBE__ ? window.__KAVO_TURN_PROBE__() : null;");
    return probe.is_object() ? probe.value("phase", std::string()) : "";
  }
  bool page_says(const std::string& script) {
    return wait_until([&] { return app_.wd->find_page(kHub) && app_.wd->run(script) == Json(true); },
                      std::chrono::seconds(20));
  }
  std::string click(const std::string& css) {
    const auto found = app_.wd->call("POST", "/element", {{"using", "css selector"}, {"value", css}});
    if (!found.is_object() || !found.contains(kElement)) return "no " + css;
    app_.wd->call("POST", "/element/" + found[kElement].get<std::string>() + "/click");
    return {};
  }
  // The overlay's switch in the hub's profile menu.
  std::string toggle_overlay() {
    if (!app_.wd->find_page(kHub)) return "no hub page";
    constexpr auto kSwitch = "[data-overlay-setting=\"visible\"]";
    if (auto f = click("[data-profile-menu-trigger]"); !f.empty()) return f;
    if (!page_says(std::string("return document.querySelector('") + "[data-overlay-setting=\"visible\"]" +
                   "') !== null;"))
      return "the profile menu has no overlay switch";
    if (auto f = click(kSwitch); !f.empty()) return f;
    app_.wd->press_keys({"\xEE\x80\x8C"});  // Escape closes the menu
    page_says("return document.querySelector('[data-profile-popover]') === null;");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    return {};
  }

  std::string failed_;
  int port_ = 0;
  int native_ = 0;
  bool overlay_on_ = true;
  std::optional<PulseDaemon> daemon_;
  Xvfb x_;
  Environment home_;
  WindowManager wm_;
  StandInOpener opener_;
  TargetedApp app_;
  FullscreenProgram game_;
  std::unique_ptr<XTestKeys> keyboard_;
};

void report(benchmark::State& state, const char* name, const std::vector<Cost>& runs) {
  std::vector<double> total, native, web, other, wakeups;
  std::map<std::string, std::vector<double>> threads, web_threads;
  std::map<int, std::vector<double>> web_processes, web_wakeups;
  for (const auto& c : runs) {
    for (const auto& [pid, pct] : c.web_by_process) web_processes[pid].push_back(pct);
    for (const auto& [pid, n] : c.web_wakeups) web_wakeups[pid].push_back(n);
    for (const auto& [name, pct] : c.web_by_thread) web_threads[name].push_back(pct);
    total.push_back(c.total());
    native.push_back(c.native_pct);
    web.push_back(c.web_pct);
    other.push_back(c.other_pct);
    wakeups.push_back(c.wakeups);
    for (const auto& [name, n] : c.by_thread) threads[name].push_back(n);
  }
  state.counters["tree_cpu_pct"] = median(total);
  state.counters["native_cpu_pct"] = median(native);
  state.counters["web_cpu_pct"] = median(web);
  state.counters["other_cpu_pct"] = median(other);
  state.counters["native_wakeups_per_s"] = median(wakeups);
  std::string busiest;
  std::vector<std::pair<double, std::string>> order;
  for (auto& [name, v] : threads) order.emplace_back(median(v), name);
  std::sort(order.rbegin(), order.rend());
  for (std::size_t i = 0; i < order.size() && i < 6; ++i) {
    char line[96];
    std::snprintf(line, sizeof line, "%s%s %.1f/s", i ? ", " : "", order[i].second.c_str(), order[i].first);
    busiest += line;
  }
  std::fprintf(stderr, "[bench] %s wake-ups by thread: %s\n", name, busiest.c_str());
  std::vector<std::pair<double, std::string>> web_order;
  for (auto& [thread, v] : web_threads) web_order.emplace_back(median(v), thread);
  std::sort(web_order.rbegin(), web_order.rend());
  std::string web_busiest;
  for (std::size_t i = 0; i < web_order.size() && i < 6; ++i) {
    char line[96];
    std::snprintf(line, sizeof line, "%s%s %.2f%%", i ? ", " : "", web_order[i].second.c_str(), web_order[i].first);
    web_busiest += line;
  }
  std::fprintf(stderr, "[bench] %s web CPU by thread: %s\n", name, web_busiest.c_str());
  std::string by_process;
  for (const auto& [pid, v] : web_processes) {
    char line[96];
    std::snprintf(line, sizeof line, "%spid %d %.2f%% %.1f wake-ups/s", by_process.empty() ? "" : ", ", pid, median(v),
                  median(web_wakeups[pid]));
    by_process += line;
  }
  std::fprintf(stderr, "[bench] %s web CPU by process: %s\n", name, by_process.c_str());
  state.SetLabel("load " + load_average());
}

// Each run: a turn, back to idle, a few seconds to settle, then nothing but the clock.
void idle(benchmark::State& state, bool overlay, bool covered, bool minimised) {
  auto& app = App::get();
  if (!app.failed().empty()) return state.SkipWithError(app.failed().c_str());
  if (auto f = app.arrange(overlay, covered, minimised); !f.empty()) return state.SkipWithError(f.c_str());
  std::vector<Cost> runs;
  for (auto _ : state) {
    if (!app.turn()) return state.SkipWithError("the turn did not come back to idle");
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const auto a = sample(app.native());
    std::this_thread::sleep_for(idle_seconds());
    const auto b = sample(app.native());
    runs.push_back(cost(a, b));
    state.SetIterationTime(std::chrono::duration<double>(b.at - a.at).count());
  }
  const char* name = overlay ? "overlay showing" : minimised ? "overlay hidden, hub minimised" : "overlay hidden, hub covered";
  std::fprintf(stderr, "[bench] %s pages: %s\n", name, app.page_visibility().c_str());
  report(state, name, runs);
}

void BM_AppIdleOverlayShowingHubBehindGame(benchmark::State& s) { idle(s, true, true, false); }
void BM_AppIdleOverlayHiddenHubBehindGame(benchmark::State& s) { idle(s, false, true, false); }
void BM_AppIdleOverlayHiddenHubMinimised(benchmark::State& s) { idle(s, false, false, true); }

// For reference: from key-down to idle again, overlay showing, hub behind the game.
void BM_AppDuringTurnOverlayShowing(benchmark::State& state) {
  auto& app = App::get();
  if (!app.failed().empty()) return state.SkipWithError(app.failed().c_str());
  if (auto f = app.arrange(true, true, false); !f.empty()) return state.SkipWithError(f.c_str());
  std::vector<Cost> runs;
  for (auto _ : state) {
    const auto a = sample(app.native());
    if (!app.turn()) return state.SkipWithError("the turn did not come back to idle");
    const auto b = sample(app.native());
    runs.push_back(cost(a, b));
    state.SetIterationTime(std::chrono::duration<double>(b.at - a.at).count());
  }
  report(state, "during a turn", runs);
}

// RSS and PSS of the web processes after every 50 of 300 turns (and before the first);
// KAVO_SOAK_TURNS sets another number of turns; KAVO_SOAK_OVERLAY=0 turns the overlay off
// for them; KAVO_SOAK_PAUSE_MS waits that long after each turn (past the answer player's
// rest, each turn then wakes a resting player).
void BM_AppWebMemoryOver300Turns(benchmark::State& state) {
  auto& app = App::get();
  if (!app.failed().empty()) return state.SkipWithError(app.failed().c_str());
  const char* overlay = std::getenv("KAVO_SOAK_OVERLAY");
  if (auto f = app.arrange(!(overlay && std::string(overlay) == "0"), true, false); !f.empty())
    return state.SkipWithError(f.c_str());
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    std::pair<double, double> first{}, last{};
    const int turns = soak_turns();
    for (int n = 0; n <= turns; ++n) {
      if (n % 50 == 0) {
        const auto [rss, pss] = memory_of(app.web());
        const auto [nrss, npss] = memory_of({app.native()});
        std::fprintf(stderr, "[bench] after %3d turns: web RSS %.1f MB PSS %.1f MB; native RSS %.1f MB PSS %.1f MB; load %s\n",
                     n, rss, pss, nrss, npss, load_average().c_str());
        std::fprintf(stderr, "[bench]   per process: %s\n", memory_lines(app.web()).c_str());
        std::fprintf(stderr, "[bench]   pages: %s\n", app.page_figures().c_str());
        if (n == 50) first = {rss, pss};
        last = {rss, pss};
      }
      if (n < turns && !app.turn()) return state.SkipWithError("a turn did not come back to idle");
      std::this_thread::sleep_for(soak_pause());
    }
    state.counters["web_rss_mb"] = last.first;
    state.counters["web_pss_mb"] = last.second;
    state.counters["web_rss_growth_50_to_300_mb"] = last.first - first.first;
    state.counters["web_pss_growth_50_to_300_mb"] = last.second - first.second;
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.SetLabel("load " + load_average());
}

BENCHMARK(BM_AppIdleOverlayShowingHubBehindGame)->UseManualTime()->Iterations(5)->Unit(benchmark::kSecond);
BENCHMARK(BM_AppIdleOverlayHiddenHubBehindGame)->UseManualTime()->Iterations(5)->Unit(benchmark::kSecond);
BENCHMARK(BM_AppIdleOverlayHiddenHubMinimised)->UseManualTime()->Iterations(5)->Unit(benchmark::kSecond);
BENCHMARK(BM_AppDuringTurnOverlayShowing)->UseManualTime()->Iterations(5)->Unit(benchmark::kSecond);
BENCHMARK(BM_AppWebMemoryOver300Turns)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
