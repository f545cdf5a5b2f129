// The native part of a cloud press: from the pre-roll copy of a press to the first type-1
// frame on the backend's outbound channel, with a device that hands over 10 ms buffers at
// its own pace. With the press's tap the frame is the pre-roll, sent before the device is
// looked up; without it (the on-screen start) the live device opens first.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "features/speech_models/whisper_state.hpp"
#include "features/voice_pipeline/partial_transcripts.hpp"
#include "features/voice_pipeline/pipeline_state.hpp"
#include "features/voice_pipeline/pre_roll_commands.hpp"
#include "features/voice_pipeline/turn.hpp"
#include "platform/fake/fake_app.hpp"
#include "platform/fake/fake_audio_host.hpp"
#include "runtime/runtime.hpp"
#include "runtime/spawn.hpp"
#include "support/temp_dir.hpp"
#include "util/clock.hpp"

namespace {

using namespace kavo;
using Clock = std::chrono::steady_clock;

// Runs `task` on the runtime and waits for its end (its answer is not needed here).
template <class T>
void finish(runtime::Runtime& rt, runtime::Task<T> task) {
  auto handle = runtime::spawn(rt.executor(), std::move(task));
  while (!handle.is_finished()) std::this_thread::yield();
}

// Delivers 10 ms stereo 48 kHz buffers to the newest stream of `mic`, at the device's pace.
class Device {
public:
  explicit Device(std::shared_ptr<platform::fake::FakeDevice> mic)
      : thread_([this, mic = std::move(mic)] {
          const std::vector<float> buffer(960, 0.25f);
          auto next = Clock::now();
          while (!stop_) {
            for (const auto& s : mic->streams())
              if (s->playing()) s->deliver(buffer);
            next += std::chrono::milliseconds(10);
            std::this_thread::sleep_until(next);
          }
        }) {}
  ~Device() {
    stop_ = true;
    thread_.join();
  }

private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

void press_to_first_frame(benchmark::State& state, bool tap) {
  runtime::Runtime rt;
  test::TempDir dir;  // no speech settings: cloud mode
  platform::fake::FakeApp app{{"main"}, dir.path()};
  auto host = std::make_shared<platform::fake::FakeAudioHost>();
  auto mic = host->add_input({.name = "Mic", .default_config = {2, 48000, platform::audio::SampleFormat::F32}});
  host->set_default_input(mic);
  auto pipeline = std::make_shared<voice_pipeline::PipelineState>(
      app, std::make_shared<ws_client::WsCredentialStore>(), ws_client::WsTimings{},
      voice_pipeline::PipelineAudio{host, audio::new_capture_holder(), rt.blocking_executor()});
  auto outbound = runtime::Channel<ws_client::WsOutbound>::unbounded(rt.executor());
  pipeline->ws_slot.client = ws_client::WsClient{outbound, nullptr, std::make_shared<std::atomic<bool>>(false)};
  auto whisper = std::make_shared<speech_models::WhisperState>();
  auto partial = std::make_shared<voice_pipeline::PartialTranscriptState>();
  Device device(mic);
  finish(rt, voice_pipeline::start_pre_roll(app, pipeline, std::nullopt));
  std::this_thread::sleep_for(std::chrono::milliseconds(400));  // the ring fills

  std::vector<double> ms;
  for (auto _ : state) {
    while (outbound.try_receive()) {
    }
    const auto t0 = Clock::now();
    if (tap) finish(rt, voice_pipeline::snapshot_pre_roll_on_press(app, pipeline, util::now_unix_ms()));
    auto start = runtime::spawn(rt.executor(), voice_pipeline::start_mic(app, pipeline, whisper, partial, "Mic::0"));
    for (;;) {
      auto frame = outbound.try_receive();
      if (frame && std::holds_alternative<ws_client::WsOutbound::Binary>(frame->message)) break;
      std::this_thread::yield();
    }
    const double took = std::chrono::duration<double>(Clock::now() - t0).count();
    state.SetIterationTime(took);
    ms.push_back(took * 1000);
    while (!start.is_finished()) std::this_thread::yield();
    finish(rt, voice_pipeline::stop_mic(app, pipeline, partial));
  }
  std::sort(ms.begin(), ms.end());
  if (!ms.empty()) {
    state.counters["p50_ms"] = ms[ms.size() / 2];
    state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    state.counters["max_ms"] = ms.back();
  }
}

void BM_PressToFirstFrameWithPreRollTap(benchmark::State& state) { press_to_first_frame(state, true); }
void BM_StartToFirstFrameOpeningTheDevice(benchmark::State& state) { press_to_first_frame(state, false); }
BENCHMARK(BM_PressToFirstFrameWithPreRollTap)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartToFirstFrameOpeningTheDevice)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);

}  // namespace
