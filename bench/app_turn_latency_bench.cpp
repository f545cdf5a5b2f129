// The real program's two latencies of a push-to-talk turn, under Xvfb with a private
// PulseAudio daemon and the loopback fake backend (the test-settings build only):
//  - XTest key-down of Ctrl+Space -> the first type-1 (audio) frame at the backend;
//  - the first type-2 (answer audio) frame the backend sent -> its sound at the sink, seen
//    on the sink's monitor, less the wait of the page's jitter buffer (it holds the answer
//    until 250 ms of it, or its end, came in).
// The backend stamps each frame it receives and sends with the monotonic clock this
// program reads; the first figure's counters also say when session.start and turn.start
// reached the backend, and the second figure's split it at the answer player's stamps (the
// releasing chunk on the page, its first post to the processor, the processor's first block
// with it, its sound at the monitor). Run: kavo_app_bench [--benchmark_filter=...]; the load
// average of the machine is printed beside the figures. KAVO_BENCH_MIC=paced takes the
// microphone from a null source (silence) that wakes as often as its streams' latency asks
// (as a device under timer scheduling does) instead of the FIFO source fed every 10 ms.
#include <benchmark/benchmark.h>
#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kavo_build_settings.hpp"
#include "platform/pulse/pulse_daemon.hpp"
#include "support/fake_backend.hpp"
#include "support/signed_in.hpp"

// Last: Xlib's macros would break the headers above.
#include "support/xkb_keys.hpp"
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef Status

namespace {

using namespace kavo::test;
using Clock = std::chrono::steady_clock;

bool paced_mic() {
  const char* v = std::getenv("KAVO_BENCH_MIC");
  return v && std::string(v) == "paced";
}
namespace settings = kavo::build_settings;

constexpr auto kHub = "kavo://localhost/index.html?mode=hub";
constexpr int kMonitorRate = 48000;
constexpr std::size_t kMonitorFragment = 240;  // 5 ms
constexpr double kOnsetLevel = 0.02;           // the answer tone peaks near 0.24
constexpr double kJitterMs = 250;              // the page's jitter buffer
constexpr double kAnswerRate = 22050;          // the fake backend's tone

double now_ms() { return std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count(); }
double wall_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

// Records the sink's monitor in 5 ms fragments and keeps when each sample reached the monitor.
class MonitorRecorder {
public:
  MonitorRecorder(const std::string& server, const std::string& source) {
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, kMonitorRate, 1};
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(kMonitorFragment * sizeof(float));
    int error = 0;
    pa_ = pa_simple_new(server.c_str(), "kavo-bench", PA_STREAM_RECORD, source.c_str(), "monitor", &spec, nullptr,
                        &attr, &error);
    if (pa_) thread_ = std::thread([this] { run(); });
  }
  ~MonitorRecorder() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (pa_) pa_simple_free(pa_);
  }
  bool ok() const { return pa_ != nullptr; }

  // The monotonic time (ms) of the first sample above the onset level after `after_ms`,
  // once one has been recorded.
  std::optional<double> onset_after(double after_ms) {
    std::lock_guard lock(mutex_);
    for (const auto& chunk : chunks_) {
      if (chunk.end_ms < after_ms) continue;
      for (std::size_t i = 0; i < chunk.samples.size(); ++i) {
        const double at = chunk.end_ms - static_cast<double>(chunk.samples.size() - i) * 1000.0 / kMonitorRate;
        if (at >= after_ms && std::abs(chunk.samples[i]) > kOnsetLevel) return at;
      }
    }
    return std::nullopt;
  }

private:
  struct Chunk {
    double end_ms;  // when its last sample reached the monitor
    std::vector<float> samples;
  };
  void run() {
    std::vector<float> buffer(kMonitorFragment);
    while (!stop_) {
      int error = 0;
      if (pa_simple_read(pa_, buffer.data(), buffer.size() * sizeof(float), &error) < 0) return;
      const double read_ms = now_ms();
      // What the server still held for us when the read returned.
      const double held_ms = static_cast<double>(pa_simple_get_latency(pa_, &error)) / 1000.0;
      std::lock_guard lock(mutex_);
      chunks_.push_back({read_ms - held_ms, buffer});
      while (chunks_.size() > 4000) chunks_.pop_front();  // 20 s
    }
  }
  pa_simple* pa_ = nullptr;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::deque<Chunk> chunks_;
  std::thread thread_;
};

using Keyboard = kavo::test::XTestKeys;

// The signed-in program with its sound server, backend and display, started once.
class App {
public:
  static App& get() {
    static App app;
    return app;
  }
  const std::string& failed() const { return failed_; }

  // One turn: the key goes down and is held, the answer plays out, the hub is idle again.
  // Its two figures in ms; nullopt for one that was not seen.
  struct Turn {
    std::optional<double> first_frame_ms;
    std::optional<double> sound_ms;
    // Where the first frame's time goes: key-down -> session.start, -> turn.start at the backend.
    std::optional<double> session_start_ms, turn_start_ms;
    std::optional<double> turn_start_sent_ms;  // the page's own stamp (wall clock, 1 ms steps)
    // Where the sound figure's time goes, from the player's stamps (wall clock, 1 ms steps):
    // the releasing frame sent -> its chunk on the page -> first post to the processor ->
    // the processor's first block with it -> its sound at the monitor.
    std::optional<double> to_page_ms, to_processor_ms, to_render_ms, to_monitor_ms;
    std::string failed;
  };
  Turn turn() {
    Turn t;
    const auto before = received();
    const auto frames_before = before.value("audioFrames", Json::array()).size();
    const auto control_before = before.value("controlFrames", Json::array()).size();
    const auto sent_before = before.value("sentAudio", Json::array()).size();
    keyboard_->key(XK_Control_L, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const double down = now_ms();
    const double down_wall = wall_ms();
    keyboard_->key(XK_space, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    keyboard_->key(XK_space, false);
    keyboard_->key(XK_Control_L, false);

    Json got;
    const bool answered = wait_until(
        [&] {
          got = received();
          return got.value("sentAudio", Json::array()).size() > sent_before;
        },
        std::chrono::seconds(20));
    const auto frames = got.value("audioFrames", Json::array());
    for (std::size_t i = frames_before; i < frames.size(); ++i)
      if (frames[i].value("type", 0) == 1) {
        t.first_frame_ms = frames[i].value("at", 0.0) - down;
        break;
      }
    const auto control = got.value("controlFrames", Json::array());
    const auto control_at = got.value("controlAt", Json::array());
    for (std::size_t i = control_before; i < control.size() && i < control_at.size(); ++i) {
      const auto type = control[i].value("type", std::string());
      if (type == "session.start" && !t.session_start_ms) t.session_start_ms = control_at[i].get<double>() - down;
      if (type == "turn.start" && !t.turn_start_ms) {
        t.turn_start_ms = control_at[i].get<double>() - down;
        t.turn_start_sent_ms = control[i].value("ts", 0.0) - down_wall;
      }
    }
    if (!answered) {
      t.failed = "no answer audio was sent";
      return t;
    }
    // The answer's frames all go out at once (its lead); the jitter buffer lets them play
    // once 250 ms of it came in, or at its end when it is shorter.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto sent = received().value("sentAudio", Json::array());
    const double first_sent = sent[sent_before].value("at", 0.0);
    double release = first_sent, bytes = 0;
    for (std::size_t i = sent_before; i < sent.size(); ++i) {
      release = sent[i].value("at", 0.0);
      bytes += sent[i].value("bytes", 0.0);
      if (bytes / 2 / kAnswerRate * 1000 >= kJitterMs) break;
    }
    std::optional<double> onset;
    wait_until([&] { return (onset = monitor_->onset_after(first_sent)).has_value(); }, std::chrono::seconds(10));
    if (onset) {
      t.sound_ms = *onset - release;
      stream_breakdown(t, release, *onset);
    } else {
      t.failed = "the answer was not heard at the sink";
    }
    // The hub is idle again once the answer has played out.
    if (!wait_until([&] { return phase() == "idle"; }, std::chrono::seconds(20))) t.failed = "the hub stayed " + phase();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return t;
  }

private:
  App() {
    if (settings::kAuthProvider != "test") {
      failed_ = "this build signs in with the hosted service: build it with the test settings";
      return;
    }
    if (auto f = claim_backend_port(settings::kBackendBaseUrl, port_); !f.empty()) {
      failed_ = f;
      return;
    }
    daemon_.emplace(std::vector<std::string>{
        "load-module module-null-sink sink_name=speakers rate=48000 channels=2 "
        "sink_properties=device.description=Speakers",
        pipe_source("{dir}/mic0.fifo", "mic0", "Mic"),
        "load-module module-null-source source_name=quiet rate=48000 channels=2",
        paced_mic() ? "set-default-source quiet" : "set-default-source mic0",
        "set-default-sink speakers",
    });
    if (!daemon_->ready()) {
      failed_ = "no PulseAudio daemon";
      return;
    }
    daemon_->feed_sine(daemon_->dir() / "mic0.fifo", 440, 0.5);
    monitor_ = std::make_unique<MonitorRecorder>(daemon_->server(), "speakers.monitor");
    if (!monitor_->ok()) {
      failed_ = "cannot record the sink's monitor";
      return;
    }
    if (!x_.start()) {
      failed_ = "Xvfb did not start";
      return;
    }
    auto vars = opener_.vars();
    vars["PULSE_SERVER"] = daemon_->server();
    app_.launcher = {"node", fake_backend_script(), "--settings", build_settings_file().string(), "--tone", "--"};
    if (auto f = app_.start(x_.display, home_, {"--automation"}, vars); !f.empty()) {
      failed_ = f;
      return;
    }
    if (auto f = attach_to_hub(app_); !f.empty()) {
      failed_ = f;
      return;
    }
    if (auto f = wait_for_sign_in_screen(*app_.wd); !f.empty()) {
      failed_ = f;
      return;
    }
    if (auto f = sign_in_through_login_page(*app_.wd, opener_, port_, program_env(home_, x_.display, vars)); !f.empty()) {
      failed_ = f;
      return;
    }
    if (!wait_until([&] { return phase() == "idle"; }, std::chrono::seconds(60))) {
      failed_ = "the signed-in hub is not idle";
      return;
    }
    keyboard_ = std::make_unique<Keyboard>(x_.display);
    // The pre-roll stream is up and a first turn has warmed everything.
    wait_until([&] { return record_streams() >= 1; }, std::chrono::seconds(30));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    for (int i = 0; i < 2; ++i) turn();
    // The answer stream's buffering as the sound server sees it, for the record.
    std::fprintf(stderr, "[bench] sink inputs:\n%s\n", daemon_->pactl({"list", "sink-inputs"}).value_or("?").c_str());
  }
  ~App() { stop_app(app_); }

  Json received() {
    return fake_backend_received(port_).value_or(Json{{"audioFrames", Json::array()}, {"sentAudio", Json::array()}});
  }
  std::string phase() {
    if (!app_.wd->find_page(kHub)) return "";
    const auto probe = app_.wd->run("return window.__KAVO_TURN_PROBE__ ? window.__KAVO_TURN_PROBE__() : null;");
    return probe.is_object() ? probe.value("phase", std::string()) : "";
  }
  void stream_breakdown(Turn& t, double release, double onset) {
    if (!app_.wd->find_page(kHub)) return;
    const auto times = app_.wd->run("return window.__KAVO_PLAYBACK_PROBE__ ? window.__KAVO_PLAYBACK_PROBE__() : null;");
    if (!times.is_object()) return;
    const double to_monotonic = now_ms() - wall_ms();
    const auto at = [&](const char* key) -> std::optional<double> {
      const auto it = times.find(key);
      if (it == times.end() || !it->is_number()) return std::nullopt;
      return it->get<double>() + to_monotonic;
    };
    const auto held = at("lastHeldChunk"), released = at("released"), sounding = at("sounding");
    if (!held || !released || !sounding) return;
    t.to_page_ms = *held - release;
    t.to_processor_ms = *released - *held;
    t.to_render_ms = *sounding - *released;
    t.to_monitor_ms = onset - *sounding;
  }
  std::size_t record_streams() const {
    const auto outputs = daemon_->pactl({"list", "short", "source-outputs"});
    return outputs ? static_cast<std::size_t>(std::count(outputs->begin(), outputs->end(), '\n')) : 0;
  }

  std::string failed_;
  int port_ = 0;
  std::optional<PulseDaemon> daemon_;
  std::unique_ptr<MonitorRecorder> monitor_;
  Xvfb x_;
  Environment home_;
  StandInOpener opener_;
  TargetedApp app_;
  std::unique_ptr<Keyboard> keyboard_;
};

void report(benchmark::State& state, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  if (ms.empty()) return;
  state.counters["p50_ms"] = ms[ms.size() / 2];
  state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
  state.counters["max_ms"] = ms.back();
  state.counters["min_ms"] = ms.front();
  state.SetLabel("load " + load_average());
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void run_turns(benchmark::State& state, bool sound) {
  auto& app = App::get();
  if (!app.failed().empty()) {
    state.SkipWithError(app.failed().c_str());
    return;
  }
  std::vector<double> ms, session_start, turn_start, turn_start_sent, to_page, to_processor, to_render, to_monitor;
  int missed = 0;
  for (auto _ : state) {
    // A turn the loaded machine lost (no answer seen in time) is made again, and counted.
    auto t = app.turn();
    for (int again = 0; again < 3 && !(sound ? t.sound_ms : t.first_frame_ms); ++again, ++missed) t = app.turn();
    if (t.session_start_ms) session_start.push_back(*t.session_start_ms);
    if (t.turn_start_ms) turn_start.push_back(*t.turn_start_ms);
    if (t.turn_start_sent_ms) turn_start_sent.push_back(*t.turn_start_sent_ms);
    if (t.to_page_ms && t.to_processor_ms && t.to_render_ms && t.to_monitor_ms) {
      to_page.push_back(*t.to_page_ms);
      to_processor.push_back(*t.to_processor_ms);
      to_render.push_back(*t.to_render_ms);
      to_monitor.push_back(*t.to_monitor_ms);
    }
    const auto figure = sound ? t.sound_ms : t.first_frame_ms;
    if (!figure) {
      state.SkipWithError((t.failed.empty() ? std::string("no figure") : t.failed).c_str());
      return;
    }
    state.SetIterationTime(*figure / 1000);
    ms.push_back(*figure);
  }
  report(state, std::move(ms));
  state.counters["turns_made_again"] = missed;
  if (!sound) {
    state.counters["session_start_p50_ms"] = median(session_start);
    state.counters["turn_start_p50_ms"] = median(turn_start);
    state.counters["turn_start_sent_p50_ms"] = median(turn_start_sent);
  } else {
    state.counters["to_page_p50_ms"] = median(to_page);
    state.counters["to_processor_p50_ms"] = median(to_processor);
    state.counters["to_render_p50_ms"] = median(to_render);
    state.counters["to_monitor_p50_ms"] = median(to_monitor);
  }
}

void BM_AppKeyDownToFirstAudioFrame(benchmark::State& state) { run_turns(state, false); }
void BM_AppAnswerAudioToSinkBeyondJitterBuffer(benchmark::State& state) { run_turns(state, true); }
BENCHMARK(BM_AppKeyDownToFirstAudioFrame)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppAnswerAudioToSinkBeyondJitterBuffer)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);

}  // namespace
