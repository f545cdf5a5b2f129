// The microphone features over a private PulseAudio daemon whose "Mic" carries a known
// signal: live capture, the device commands, the microphone test and the pre-roll,
// and what each does when the daemon dies under it.
#include <gtest/gtest.h>

#include <numbers>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/command_table.hpp"
#include "app/dispatcher.hpp"
#include "features/audio/audio.hpp"
#include "features/audio/mic_test.hpp"
#include "platform/fake/fake_app.hpp"
#include "platform/fake/fake_launcher.hpp"
#include "platform/pulse/pulse_daemon.hpp"
#include "platform/pulse/pulse_host.hpp"
#include "runtime/runtime.hpp"
#include "support/command_call.hpp"
#include "support/eventually.hpp"
#include "support/stderr_capture.hpp"
#include "util/clock.hpp"
#include "util/json.hpp"
#include "support/pcm_samples.hpp"

namespace kavo {
namespace {

using namespace std::chrono_literals;
using platform::fake::FakeApp;
using util::Json;

constexpr double kHz = 440;
constexpr double kLeftAmplitude = 0.5;  // the right channel is silent: mono is half of it
constexpr double kMonoAmplitude = kLeftAmplitude / 2;

// Flattens the chunks into one run of samples, leaving out the first `skip` chunks so the start of
// a stream does not weigh on the measurement. With `skip` or fewer chunks the result is empty.
std::vector<std::int16_t> samples_of(const std::vector<audio::Pcm16Chunk>& chunks, std::size_t skip) {
  std::vector<std::int16_t> out;
  for (std::size_t c = skip; c < chunks.size(); ++c) {
    const auto samples = test::pcm16_samples(chunks[c]);
    out.insert(out.end(), samples.begin(), samples.end());
  }
  return out;
}

// Wires the audio commands to a daemon that belongs to one test. Member order matters: `host`
// takes the address of `daemon`, and `dispatcher` takes `launcher`, `rt` and `host`, so each must
// be declared after what it uses. Tests go either through `call` and the events that `app`
// records, or straight to `host`.
struct AudioOverPulse : ::testing::Test {
  test::PulseDaemon daemon{test::two_mics_and_speakers()};
  std::shared_ptr<platform::pulse::PulseHost> host =
      std::make_shared<platform::pulse::PulseHost>(platform::pulse::PulseOptions{.server = daemon.server()});
  FakeApp app;
  platform::fake::FakeLauncher launcher;
  runtime::Runtime rt;
  app::Dispatcher dispatcher{rt, app::command_table({&launcher, rt.blocking_executor(), host})};

  void SetUp() override {
    ASSERT_TRUE(daemon.ready());
    daemon.feed_sine(daemon.dir() / "mic0.fifo", kHz, kLeftAmplitude);
    // The test state shares `host` with the command table, so a daemon killed by a test is gone
    // for both. It must be managed before the first microphone test command, and `mic_test()`
    // reads this same object.
    app.states().manage(std::make_shared<audio::MicTestState>(host, rt.blocking_executor()));
  }

  // Dispatches one command and waits for its answer, so consecutive calls in a test do not
  // overlap. The check inside is EXPECT because ASSERT cannot be used in a function that returns a
  // value.
  test::Answer call(std::string name, Json args = Json::object()) {
    test::Call c(std::move(name), std::move(args));
    EXPECT_TRUE(dispatcher.dispatch(app, c.call));
    return c.wait(&app);
  }
  std::vector<Json> events(std::string_view name) {
    std::vector<Json> out;
    for (const auto& e : app.events_named(name)) out.push_back(e.payload);
    return out;
  }
  std::shared_ptr<audio::MicTestState> mic_test() { return app.states().get<audio::MicTestState>(); }
  // Tells whether the microphone test's task has ended; having no task counts as ended. It only
  // tries the lock, so it never blocks, but a lock held by someone else reads as "not done". Where
  // the task may still be running, poll it with `eventually`.
  bool pump_done() {
    auto lock = mic_test()->task_lock.try_lock();
    return lock && (!mic_test()->task || mic_test()->task->is_finished());
  }
};

TEST_F(AudioOverPulse, LiveCaptureGivesTheKnownSignalAtSixteenKilohertzMono) {
  auto holder = audio::new_capture_holder();
  audio::AudioProvider provider(host, holder);
  auto opened = provider.start_capture("Mic::0", audio::CaptureFormat{});
  ASSERT_TRUE(opened) << opened.error().display();
  EXPECT_EQ(opened->device_name, "Mic");
  EXPECT_EQ(opened->native_format, "I16");
  EXPECT_EQ(opened->native_sample_rate, 48000u);
  EXPECT_EQ(opened->native_channels, 2u);

  std::vector<audio::Pcm16Chunk> chunks;
  // Each poll empties the channel before counting. At 10 ms a chunk, 150 chunks are about 1.5 s of
  // sound.
  ASSERT_TRUE(test::eventually([&] {
    while (auto c = opened->chunks.try_receive()) chunks.push_back(std::move(*c));
    return chunks.size() >= 150;
  }, 20s));
  for (const auto& c : chunks) ASSERT_EQ(c.size(), 320u);  // 10 ms at 48 kHz -> 160 samples
  // Dropping 20 chunks leaves at least 130, which is 130 * 160 = 20800 samples or 1.3 s, long
  // enough to hold the frequency within 5 Hz.
  const auto facts = test::signal_facts(samples_of(chunks, 20), 16000);
  EXPECT_NEAR(facts.hz, kHz, 5);
  // The rms of a sine is its amplitude over the square root of two: 0.25 / 1.414 is about 0.177.
  EXPECT_NEAR(facts.rms, kMonoAmplitude / std::numbers::sqrt2, 0.01);
  EXPECT_NEAR(facts.peak, kMonoAmplitude, 0.01);
  // The capture keeps running after the last poll, so its counters may be ahead of what was
  // received; hence "at least". The next check allows 20 chunks of pure silence, as many as the
  // measurement skipped.
  EXPECT_GE(opened->chunk_count->load(), chunks.size());
  EXPECT_GE(opened->nonzero_chunk_count->load(), chunks.size() - 20);
  EXPECT_EQ(holder.dropped_chunks->load(), 0u);

  ASSERT_TRUE(provider.stop_stream());
  // Chunks queued before the stop may still be in the channel, so they are drained before asking
  // whether it is closed.
  ASSERT_TRUE(test::eventually([&] {
    while (opened->chunks.try_receive()) {
    }
    return opened->chunks.is_closed();
  }));
}

TEST_F(AudioOverPulse, ALiveCaptureWhoseDeviceVanishesLogsItAndEndsItsChannel) {
  auto holder = audio::new_capture_holder();
  audio::AudioProvider provider(host, holder);
  auto opened = provider.start_capture("Mic::0", audio::CaptureFormat{});
  ASSERT_TRUE(opened) << opened.error().display();
  // Waits for a stream that is really delivering, so what follows tests a loss in mid-capture and
  // not a failed start.
  ASSERT_TRUE(test::eventually([&] { return opened->chunk_count->load() > 40; }, 20s));
  // Capturing starts only now, so the single line expected below has to come from the loss of the
  // device.
  test::StderrCapture err;
  const auto modules = daemon.pactl({"list", "short", "modules"});
  ASSERT_TRUE(modules);
  std::istringstream in(*modules);
  std::string index;
  // Each line of the short list starts with the module's index, ended by a tab. The line that
  // mentions mic0 gives the index to unload.
  for (std::string line; std::getline(in, line);)
    if (line.find("source_name=mic0") != std::string::npos) index = line.substr(0, line.find('\t'));
  // Unloading the module removes one source while the daemon lives on, unlike `daemon.kill()` in
  // the other tests.
  ASSERT_TRUE(daemon.pactl({"unload-module", index}));
  ASSERT_TRUE(test::eventually([&] {
    while (opened->chunks.try_receive()) {
    }
    return opened->chunks.is_closed();
  }, 20s));
  const auto lines = err.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "[AudioProvider] stream error: the sound server ended the stream: Entity killed");
  // The dead stream is still held until the pipeline stops it.
  EXPECT_TRUE(provider.stop_stream());
  // Its id now names the second Mic: a new start opens that one.
  auto again = provider.start_capture("Mic::0", audio::CaptureFormat{});
  ASSERT_TRUE(again) << again.error().display();
  EXPECT_EQ(again->device_name, "Mic");
  EXPECT_TRUE(provider.stop_stream());
}

TEST_F(AudioOverPulse, AServerThatRestartsIsFoundAgain) {
  daemon.kill();
  // With no server the listing still succeeds, with empty lists in place of an error.
  EXPECT_EQ(util::write_compact(*call("list_audio_devices").result), R"({"inputs":[],"outputs":[]})");
  ASSERT_TRUE(daemon.restart());
  // The same host and dispatcher answer after the restart; nothing is rebuilt on this side. The
  // three inputs are the two Mics and the sine source.
  const auto summary = call("get_audio_devices");
  EXPECT_EQ(util::write_compact(*summary.result),
            R"({"default_input":"Mic","default_output":"Speakers","input_count":3,"output_count":1})");
  ASSERT_TRUE(call("start_local_mic_test", {{"deviceId", "Mic::0"}, {"strategy", "v0_compat"}}).result);
  ASSERT_TRUE(test::eventually([&] { return !events("kavo://audio-level").empty(); }, 20s));
  EXPECT_TRUE(call("stop_local_mic_test").result);
}

TEST_F(AudioOverPulse, TheDeviceCommandsNameTheServersDevices) {
  const auto lists = call("list_audio_devices");
  ASSERT_TRUE(lists.result) << lists.result.error();
  // The number after "::" tells devices of one name apart. Both Mics are expected as default
  // because they share the default's name.
  EXPECT_EQ(util::write_compact(*lists.result),
            R"({"inputs":[{"id":"Mic::0","display_name":"Mic","is_default":true},)"
            R"({"id":"Mic::1","display_name":"Mic","is_default":true},)"
            R"({"id":"Sine source at 440 Hz::0","display_name":"Sine source at 440 Hz","is_default":false}],)"
            R"("outputs":[{"id":"Speakers::0","display_name":"Speakers","is_default":true}]})");
  const auto summary = call("get_audio_devices");
  ASSERT_TRUE(summary.result);
  EXPECT_EQ(util::write_compact(*summary.result),
            R"({"default_input":"Mic","default_output":"Speakers","input_count":3,"output_count":1})");
}

TEST_F(AudioOverPulse, TheMicrophoneTestReportsTheSignalsLevels) {
  const auto started = call("start_local_mic_test", {{"deviceId", "Mic::0"}, {"strategy", "v0_compat"}});
  ASSERT_TRUE(started.result) << started.result.error();
  // Read without waiting: the meta event must already be out when the start call is answered, and
  // exactly once.
  const auto meta = events("kavo://audio-meta");
  ASSERT_EQ(meta.size(), 1u);
  EXPECT_EQ(util::write_compact(meta[0]),
            R"({"channels":1,"config_actual":"48000/2/I16","config_attempted":"48000/2/I16",)"
            R"("input_device_name":"Mic","native_channels":2,"native_sample_format":"I16",)"
            R"("native_sample_rate":48000,"resolved_device_name":"Mic","sample_rate":16000,)"
            R"("strategy_used":"v0_compat"})");
  // Waiting for a second stats event gives the levels and counters below time to build up.
  ASSERT_TRUE(test::eventually([&] { return events("kavo://audio-stats").size() >= 2; }, 20s));
  const auto levels = events("kavo://audio-level");
  // Must stay an ASSERT: `levels.back()` below is undefined on an empty vector.
  ASSERT_GE(levels.size(), 30u);
  const auto& level = levels.back();
  // One 10 ms chunk holds 4.4 periods: its rms is near the sine's, its peak near the amplitude.
  EXPECT_NEAR(level.at("rms").get<double>(), kMonoAmplitude / std::numbers::sqrt2, 0.02);
  EXPECT_NEAR(level.at("peak").get<double>(), kMonoAmplitude, 0.02);
  const auto stats = events("kavo://audio-stats").back();
  // Stats are taken per native channel, before the mix to mono: the left one shows 0.5 / 1.414,
  // about 0.354, where the level event shows about 0.177. The silent right channel is exactly
  // zero.
  EXPECT_NEAR(stats.at("ch0_rms").get<double>(), kLeftAmplitude / std::numbers::sqrt2, 0.02);
  EXPECT_EQ(stats.at("ch1_rms").get<double>(), 0.0);
  EXPECT_EQ(stats.at("last_chunk_bytes").get<std::uint64_t>(), 320u);
  EXPECT_GE(stats.at("chunk_count").get<std::uint64_t>(), 100u);
  EXPECT_EQ(stats.at("dropped_chunk_count").get<std::uint64_t>(), 0u);

  EXPECT_EQ(call("stop_local_mic_test").result, platform::shell::CommandResult(Json(nullptr)));
  // No polling here: by the time the stop call answers, the task must have ended and the stream
  // must be released.
  EXPECT_TRUE(pump_done());
  EXPECT_FALSE(mic_test()->stream);
}

TEST_F(AudioOverPulse, TheServersDeathEndsTheTestAndEveryLaterCallAnswers) {
  ASSERT_TRUE(call("start_local_mic_test", {{"deviceId", "Mic::0"}, {"strategy", "current"}}).result);
  ASSERT_TRUE(test::eventually([&] { return !events("kavo://audio-level").empty(); }, 20s));
  test::StderrCapture err;
  daemon.kill();
  // Nobody has called stop yet: the task has to end by itself once the server is gone.
  ASSERT_TRUE(test::eventually([&] { return pump_done(); }, 20s));
  const auto lines = err.lines();
  ASSERT_EQ(lines.size(), 1u);
  // Only the start of the line is compared; the reason after it is left open.
  EXPECT_TRUE(lines[0].starts_with("[capture_strategies] stream error: lost the sound server: ")) << lines[0];

  // Stopping a test that has already ended gives the same null answer as stopping a live one.
  EXPECT_EQ(call("stop_local_mic_test").result, platform::shell::CommandResult(Json(nullptr)));
  // Cleared so that the one error event counted below can only come from the failed start, not
  // from the server's death.
  app.clear_events();
  const auto again = call("start_local_mic_test", {{"deviceId", "Mic::0"}, {"strategy", "v0_compat"}});
  ASSERT_FALSE(again.result);
  EXPECT_TRUE(again.result.error().starts_with("audio error: audio host error: ")) << again.result.error();
  const auto error = events("kavo://audio-error");
  ASSERT_EQ(error.size(), 1u);
  EXPECT_EQ(error[0].at("code"), "device_error");
  EXPECT_EQ(call("list_audio_devices").result, platform::shell::CommandResult(Json::parse(R"({"inputs":[],"outputs":[]})")));
  EXPECT_EQ(call("get_audio_devices").result,
            platform::shell::CommandResult(Json::parse(
                R"({"default_input":null,"default_output":null,"input_count":0,"output_count":0})")));
}

// What the pre-roll ring holds now, taken once its lock is free.
std::vector<float> snapshot_of(audio::PreRollRing& ring) {
  std::vector<float> out;
  // Retries while another thread holds the lock; `out` is written only under it. If the lock never
  // comes free, the failure is recorded and an empty vector returned.
  EXPECT_TRUE(test::eventually([&] {
    auto lock = ring.lock.try_lock();
    if (lock) out = ring.buffer.snapshot(std::chrono::steady_clock::now());
    return static_cast<bool>(lock);
  }));
  return out;
}

TEST_F(AudioOverPulse, ThePreRollHoldsTheLastThreeHundredMillisecondsAndComesBackWithTheServer) {
  auto ring = std::make_shared<audio::PreRollRing>();
  auto started = audio::start_pre_roll_capture(*host, std::nullopt, ring, rt.executor(), util::system_clock(),
                                               rt.blocking_executor());
  ASSERT_TRUE(started) << started.error().display();
  const auto snapshot = [&] { return snapshot_of(*ring); };
  // The ring fills gradually, so the test waits for the full size before measuring.
  ASSERT_TRUE(test::eventually([&] { return snapshot().size() == audio::kPreRollCapacity; }, 20s));
  const auto ring_samples = snapshot();
  std::vector<std::int16_t> pcm;
  // Converted to 16-bit so that the same `signal_facts` can measure it.
  for (float s : ring_samples) pcm.push_back(audio::f32_to_i16(s));
  const auto facts = test::signal_facts(pcm, 16000);
  // 300 ms hold only 132 periods of 440 Hz, so the tolerance is wider than the 5 Hz used for the
  // longer live capture.
  EXPECT_NEAR(facts.hz, kHz, 10);
  EXPECT_NEAR(facts.peak, kMonoAmplitude, 0.01);

  daemon.kill();
  // The stream ended on its own: what the ring holds is no longer the last 300 ms.
  ASSERT_TRUE(test::eventually([&] { return snapshot().empty(); }, 20s));
  // The task must outlive its stream, since it is what opens the input again after the restart.
  EXPECT_FALSE(started->is_finished());
  // A new server: the pre-roll opens the default input again by itself.
  ASSERT_TRUE(daemon.restart());
  ASSERT_TRUE(test::eventually([&] { return snapshot().size() == audio::kPreRollCapacity; }, 20s));
  EXPECT_EQ(ring->source.load()->name, "Mic");
  started->abort();
  // The end is polled for, as the task need not have finished when `abort` returns.
  EXPECT_TRUE(test::eventually([&] { return started->is_finished(); }));
}

// The sound server's sine source hands over two seconds at a time: between its bursts the
// pre-roll still holds its 300 ms.
TEST_F(AudioOverPulse, ThePreRollOfASourceThatDeliversInBurstsKeepsItsThreeHundredMilliseconds) {
  auto ring = std::make_shared<audio::PreRollRing>();
  // Names the source by its id, where the test above passes `nullopt` and gets the default input.
  auto started = audio::start_pre_roll_capture(*host, std::string("Sine source at 440 Hz::0"), ring, rt.executor(),
                                               util::system_clock(), rt.blocking_executor());
  ASSERT_TRUE(started) << started.error().display();
  const auto snapshot = [&] { return snapshot_of(*ring); };
  ASSERT_TRUE(test::eventually([&] { return snapshot().size() == audio::kPreRollCapacity; }, 20s));
  // Snapshots over two bursts, the way presses come: at any moment.
  std::vector<std::size_t> sizes;
  // Nine looks 500 ms apart span 4.5 s, more than two bursts of 2 s, so some fall well inside the
  // gaps whenever the loop starts.
  for (int i = 0; i < 9; ++i) {
    std::this_thread::sleep_for(500ms);
    sizes.push_back(snapshot().size());
  }
  // Comparing the whole list makes a failure show at which looks the ring was short.
  EXPECT_EQ(sizes, std::vector<std::size_t>(9, audio::kPreRollCapacity));
  started->abort();
  EXPECT_TRUE(test::eventually([&] { return started->is_finished(); }));
}

}  // namespace
}  // namespace kavo
