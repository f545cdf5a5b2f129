// The turn pump: latency from a device buffer to its frame on the outbound channel, and
// the pump's cost per chunk in each speech mode.
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>
#include <vector>

#include "features/audio/capture_provider.hpp"
#include "features/voice_pipeline/pipeline_pump.hpp"
#include "platform/fake/fake_app.hpp"
#include "platform/fake/fake_audio_host.hpp"
#include "runtime/runtime.hpp"
#include "runtime/spawn.hpp"

namespace {

using namespace kavo;

// No session task stands behind this client: what is sent through it stays on the channel until
// the benchmark receives it, so no socket work enters the figures.
ws_client::WsClient client_over(const runtime::Channel<ws_client::WsOutbound>& outbound) {
  return ws_client::WsClient{outbound, nullptr, std::make_shared<std::atomic<bool>>(false)};
}

// A 10 ms stereo 48 kHz buffer delivered by the device, through the capture callback and
// the cloud pump, until its frame is on the outbound channel.
void BM_FirstBufferToOutboundFrame(benchmark::State& state) {
  runtime::Runtime rt;
  platform::fake::FakeApp app{{"main"}};
  auto host = std::make_shared<platform::fake::FakeAudioHost>();
  auto mic = host->add_input({.name = "Mic", .default_config = {2, 48000, platform::audio::SampleFormat::F32}});
  host->set_default_input(mic);
  audio::AudioProvider provider(host, audio::new_capture_holder());
  auto opened = provider.start_capture("__default__", audio::CaptureFormat{});
  if (!opened) {
    state.SkipWithError("capture did not open");
    return;
  }
  runtime::Channel<ws_client::WsOutbound> outbound = runtime::Channel<ws_client::WsOutbound>::unbounded(rt.executor());
  // One pump serves the whole run and has to be spawned before the first delivery, because the
  // loop below waits for its output. It shares the capture's chunk channel and counters, and
  // writes to the same outbound channel the loop polls.
  auto pump = runtime::spawn(
      rt.executor(), voice_pipeline::run_pipeline_pump(
                         app, voice_pipeline::PumpInput{opened->chunks, std::make_shared<voice_pipeline::LiveBuffer>(),
                                                        opened->chunk_count, opened->nonzero_chunk_count,
                                                        client_over(outbound), settings::SttMode::Cloud}));
  // 48,000 frames a second for 10 ms is 480 frames, and two channels make 960 floats.
  const std::vector<float> buffer(960, 0.25f);
  auto stream = mic->streams().back();
  for (auto _ : state) {
    stream->deliver(buffer);
    // Only one buffer is in flight at a time: the next is delivered after this one's frame has
    // come out, so the time is a latency and not a throughput. The wait polls and yields, which
    // leaves out the wake-up of a sleeping thread.
    std::optional<ws_client::WsOutbound> frame;
    while (!(frame = outbound.try_receive())) std::this_thread::yield();
    benchmark::DoNotOptimize(frame);
  }
  (void)provider.stop_stream();
  while (!pump.is_finished()) std::this_thread::yield();
}
BENCHMARK(BM_FirstBufferToOutboundFrame)->UseRealTime();

// 256 queued chunks of 10 ms (320 bytes) through one pump run; the time is per chunk.
void BM_PumpCostPerChunk(benchmark::State& state) {
  const auto mode = state.range(0) == 0 ? settings::SttMode::Cloud : settings::SttMode::Local;
  runtime::Runtime rt;
  platform::fake::FakeApp app{{"main"}};
  audio::Pcm16Chunk chunk(320);
  // The cast keeps the low eight bits, so the bytes wrap: i = 7 gives 259, stored as 3.
  for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<std::uint8_t>(i * 37);
  for (auto _ : state) {
    state.PauseTiming();
    auto chunks = audio::new_chunk_channel();
    // The channel is filled and closed before the pump exists. The pump then never waits for a
    // producer, and the close lets its run end once the queued chunks are drained; the loop below
    // waits for that end.
    for (std::size_t i = 0; i < audio::kChunkSlots; ++i) chunks.try_send(chunk);
    chunks.close();
    auto outbound = runtime::Channel<ws_client::WsOutbound>::unbounded(rt.executor());
    std::optional<ws_client::WsClient> client;
    // In local mode the optional stays empty and the pump gets no client.
    if (mode == settings::SttMode::Cloud) client = client_over(outbound);
    voice_pipeline::PumpInput input{chunks, std::make_shared<voice_pipeline::LiveBuffer>(), audio::new_counter(),
                                    audio::new_counter(), client, mode};
    state.ResumeTiming();
    auto pump = runtime::spawn(rt.executor(), voice_pipeline::run_pipeline_pump(app, std::move(input)));
    while (!pump.is_finished()) std::this_thread::yield();
  }
  // Each iteration counts as kChunkSlots items, which turns the time of a whole run into a rate
  // per chunk.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(audio::kChunkSlots));
}
BENCHMARK(BM_PumpCostPerChunk)->Arg(0)->Arg(1)->ArgName("local")->UseRealTime();

}  // namespace
