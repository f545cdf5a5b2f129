// The work of one capture callback on a 10 ms device buffer: 48 kHz stereo F32 in,
// one 16 kHz mono 16-bit chunk out through the chunk channel. "x_realtime" is how many
// seconds of audio one second of this thread handles.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "features/audio/capture_provider.hpp"
#include "features/audio/capture_strategies.hpp"
#include "features/audio/pre_roll.hpp"

namespace {

using namespace kavo::audio;
using kavo::platform::audio::InputData;
using kavo::platform::audio::SampleFormat;

constexpr double kBufferSeconds = 0.010;

std::vector<float> stereo_buffer() {
  std::vector<float> out(2 * 480);
  for (std::size_t f = 0; f < 480; ++f) {
    out[2 * f] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 440.0 * static_cast<double>(f) / 48000.0));
    out[2 * f + 1] = 0.25f * out[2 * f];
  }
  return out;
}

void realtime(benchmark::State& state) {
  state.counters["x_realtime"] =
      benchmark::Counter(kBufferSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The first 30 buffers of a stream are logged; they are run here with stderr muted.
template <class F>
void past_the_logged_buffers(F&& one) {
  const int saved = ::dup(STDERR_FILENO);
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ::dup2(null, STDERR_FILENO);
  for (int i = 0; i < 30; ++i) one();
  ::dup2(saved, STDERR_FILENO);
  ::close(null);
  ::close(saved);
}

void BM_LiveCaptureCallback48kStereoF32(benchmark::State& state) {
  auto channel = new_chunk_channel(4);
  const CaptureCallback callback(ChannelSender<Pcm16Chunk>(channel), new_counter(), new_counter(), new_counter(),
                                 48000, 16000, 2);
  const auto buffer = stereo_buffer();
  const InputData data{SampleFormat::F32, buffer.data(), buffer.size()};
  auto one = [&] {
    callback(data);
    auto chunk = channel.try_receive();
    benchmark::DoNotOptimize(chunk);
  };
  past_the_logged_buffers(one);
  for (auto _ : state) one();
  realtime(state);
}
BENCHMARK(BM_LiveCaptureCallback48kStereoF32);

void BM_MicTestCallbackChannelSelection48kStereoF32(benchmark::State& state) {
  auto channel = new_chunk_channel(4);
  auto counters = std::make_shared<TestCaptureCounters>();
  TestCaptureCallback callback(ChannelSender<Pcm16Chunk>(channel), counters, 2, 48000, 16000,
                               new_channel_selector(2));
  const auto buffer = stereo_buffer();
  const InputData data{SampleFormat::F32, buffer.data(), buffer.size()};
  for (auto _ : state) {
    callback(data);
    auto chunk = channel.try_receive();
    benchmark::DoNotOptimize(chunk);
  }
  realtime(state);
}
BENCHMARK(BM_MicTestCallbackChannelSelection48kStereoF32);

void BM_PreRollBlock48kStereoF32(benchmark::State& state) {
  const auto buffer = stereo_buffer();
  for (auto _ : state) {
    auto block = pre_roll_block(std::span<const float>(buffer), 2, 48000);
    benchmark::DoNotOptimize(block);
  }
  realtime(state);
}
BENCHMARK(BM_PreRollBlock48kStereoF32);

void BM_PreRollBlock48kStereoI16(benchmark::State& state) {
  const auto floats = stereo_buffer();
  std::vector<std::int16_t> buffer(floats.size());
  for (std::size_t i = 0; i < floats.size(); ++i) buffer[i] = static_cast<std::int16_t>(floats[i] * 32767.0f);
  for (auto _ : state) {
    auto block = pre_roll_block(std::span<const std::int16_t>(buffer), 2, 48000);
    benchmark::DoNotOptimize(block);
  }
  realtime(state);
}
BENCHMARK(BM_PreRollBlock48kStereoI16);

}  // namespace
