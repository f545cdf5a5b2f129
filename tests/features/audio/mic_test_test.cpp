/*
 * Follows the microphone test from its event pacing up to its start and stop commands. A start
 * opens a stream, announces its format and leaves a pump running that turns captured chunks into
 * level and stats events; a stop drops the stream and ends the pump. Both commands work on one
 * shared MicTestState, whose stream and task decide whether a test counts as running. The pump is
 * tested with times passed in, the commands with a clock that moves when told to, and the last
 * test steps a start and a stop against each other by hand.
 */
#include "features/audio/mic_test.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include <future>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "platform/fake/fake_app.hpp"
#include "platform/fake/fake_audio_host.hpp"
#include "platform/fake/fake_clock.hpp"
#include "support/command_call.hpp"
#include "support/eventually.hpp"
#include "util/json.hpp"

namespace kavo::audio {
namespace {

using namespace std::chrono_literals;
using platform::audio::SampleFormat;
using platform::fake::FakeApp;
using platform::fake::FakeAudioHost;
using platform::fake::FakeClock;
using platform::fake::FakeDevice;
using platform::fake::FakeStream;
using util::Json;

// An arbitrary origin: the pump tests pass times as offsets from it, so they need no waiting.
const SteadyTime t0{std::chrono::seconds(50)};

// Two bytes per sample, low byte first, which is why two samples are reported as 4 bytes in the
// stats below.
Pcm16Chunk chunk_of(std::vector<std::int16_t> samples) {
  Pcm16Chunk out;
  for (auto s : samples) {
    out.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(s) & 0xff));
    out.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(s) >> 8));
  }
  return out;
}

TEST(MicTestPump, LevelsAtMostEvery33msAndStatsEverySecond) {
  struct Case {
    std::string name;
    std::chrono::milliseconds spacing;
    int chunks;
    std::vector<int> level_at, stats_at;  // 1-based chunk numbers
  };
  // Both intervals are measured from the last event sent, or from the pump's creation before the
  // first. At 10 ms spacing chunk 4 arrives at 40 ms and the next level is due at 73 ms, so chunk
  // 8 carries it; a fixed 33 ms grid would have chosen chunk 7. At 32 ms each first chunk is 1 ms
  // early, so every second one reports.
  const std::vector<Case> cases = {
      {"every 10 ms", 10ms, 12, {4, 8, 12}, {}},
      {"every 40 ms", 40ms, 3, {1, 2, 3}, {}},
      {"every 32 ms", 32ms, 4, {2, 4}, {}},
      {"every 250 ms", 250ms, 9, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {4, 8}},
  };
  TestCaptureCounters counters;
  for (const auto& c : cases) {
    // The pump remembers when it last reported, so each case needs its own.
    MicTestPump pump(t0);
    std::vector<int> levels, stats;
    for (int i = 1; i <= c.chunks; ++i) {
      auto events = pump.on_chunk(chunk_of({1}), t0 + i * c.spacing, counters);
      if (events.level) levels.push_back(i);
      if (events.stats) stats.push_back(i);
    }
    EXPECT_EQ(levels, c.level_at) << c.name;
    EXPECT_EQ(stats, c.stats_at) << c.name;
  }
}

TEST(MicTestPump, PayloadsInByteOrderWithWidenedFloats) {
  TestCaptureCounters counters;
  // The three counts differ, so swapped fields would show in the payload.
  counters.chunk_count = 12;
  counters.nonzero_chunk_count = 7;
  counters.dropped_chunk_count = 3;
  counters.channel_levels = pack_channel_levels({0.123456f, 0.1f});
  MicTestPump pump(t0);
  // One second is past both intervals, so this single chunk must produce both events.
  auto events = pump.on_chunk(chunk_of({16384, -16384}), t0 + 1000ms, counters);
  ASSERT_TRUE(events.level && events.stats);
  EXPECT_EQ(util::write_compact(*events.level), R"({"peak":0.5,"rms":0.5})");
  // The channel levels are rounded to four decimals as floats and then widened, hence the long
  // digits for 0.1235 and 0.1.
  EXPECT_EQ(util::write_compact(*events.stats),
            R"({"ch0_rms":0.12349999696016312,"ch1_rms":0.10000000149011612,"chunk_count":12,)"
            R"("dropped_chunk_count":3,"last_chunk_bytes":4,"nonzero_chunk_count":7})");
  // JSON has no NaN, so such a level is written as null.
  EXPECT_EQ(util::write_compact(audio_level_payload({0.1f, std::nanf("")})), R"({"peak":null,"rms":0.10000000149011612})");
}

// The commands through the real table, over a scripted host and a clock that stands still.
struct MicTestCommands : ::testing::Test {
  FakeApp app;
  test::FakeServices fakes;
  FakeAudioHost& host = *fakes.audio;
  FakeClock clock{1000};
  test::CommandDriver driver{app, fakes};
  // Uses the driver's executor and the clock above, so it must be declared after both. The
  // constructor hands this same object to the app, which lets the tests look into the state the
  // commands use.
  std::shared_ptr<MicTestState> state =
      std::make_shared<MicTestState>(fakes.audio, driver.runtime().blocking_executor(), clock);
  std::shared_ptr<FakeDevice> mic = host.add_input({.name = "Mic", .default_config = {2, 48000, SampleFormat::F32}});
  std::shared_ptr<FakeDevice> usb = host.add_input({.name = "USB Mic", .default_config = {1, 16000, SampleFormat::I16}});

  MicTestCommands() {
    host.set_default_input(mic);
    app.states().manage(state);
  }

  test::Answer start(Json args) { return driver.call("start_local_mic_test", std::move(args)); }
  test::Answer stop() { return driver.call("stop_local_mic_test"); }
  // The newest stream the host has opened; there must have been one, as back() on an empty list is
  // undefined.
  std::shared_ptr<FakeStream> stream() { return host.streams().back(); }
  bool pump_done() {
    // Trying the lock keeps the test from blocking while a command holds it. A held lock counts as
    // not done, so callers that poll simply ask again. A missing task counts as done, which is the
    // state after a stop.
    auto lock = state->task_lock.try_lock();
    return lock && (!state->task || state->task->is_finished());
  }
  std::vector<std::string> events(std::string_view name) {
    std::vector<std::string> out;
    for (const auto& e : app.events_named(name)) out.push_back(util::write_compact(e.payload));
    return out;
  }
};

TEST_F(MicTestCommands, AStartAnnouncesTheStreamAndThePumpReportsLevels) {
  const auto a = start({{"deviceId", "Mic::0"}, {"strategy", "v0_compat"}});
  ASSERT_TRUE(a.result) << a.result.error();
  EXPECT_EQ(*a.result, Json(nullptr));
  EXPECT_EQ(events("kavo://audio-meta"),
            std::vector<std::string>{
                R"({"channels":1,"config_actual":"48000/2/F32","config_attempted":"48000/2/F32",)"
                R"("input_device_name":"Mic","native_channels":2,"native_sample_format":"F32",)"
                R"("native_sample_rate":48000,"resolved_device_name":"Mic","sample_rate":16000,)"
                R"("strategy_used":"v0_compat"})"});

  // The clock is moved before the chunk is delivered, because the pump works on its own and may
  // read the time as soon as the chunk arrives. 40 ms after the start is enough for a level but
  // not for stats.
  clock.set(1040);
  ASSERT_TRUE(stream()->deliver(std::vector<float>(960, 0.5f)));
  ASSERT_TRUE(test::eventually([&] { return events("kavo://audio-level").size() == 1; }));
  // 0.5 becomes the sample 16383, and 16383 / 32768 is 0.499969482421875.
  EXPECT_EQ(events("kavo://audio-level")[0], R"({"peak":0.499969482421875,"rms":0.499969482421875})");
  clock.set(2040);
  ASSERT_TRUE(stream()->deliver(std::vector<float>(960, 0.0f)));
  ASSERT_TRUE(test::eventually([&] { return events("kavo://audio-stats").size() == 1; }));
  // 960 floats are 480 stereo frames, which resample to 160 mono samples or 320 bytes. The channel
  // levels are those of the second, silent chunk, while the counts cover both.
  EXPECT_EQ(events("kavo://audio-stats")[0],
            R"({"ch0_rms":0.0,"ch1_rms":0.0,"chunk_count":2,"dropped_chunk_count":0,"last_chunk_bytes":320,)"
            R"("nonzero_chunk_count":1})");
  // Read without waiting once the stats have appeared, so the level of a chunk has to be emitted
  // before its stats.
  EXPECT_EQ(events("kavo://audio-level").size(), 2u);

  EXPECT_EQ(stop().result, platform::shell::CommandResult(Json(nullptr)));
  EXPECT_TRUE(stream()->dropped());
  // Checked without polling: a stop must not answer until the pump has ended.
  EXPECT_TRUE(pump_done());
  EXPECT_FALSE(state->stream);
}

TEST_F(MicTestCommands, ASecondStartIsRefusedAndAStopWithoutATestAnswersAtOnce) {
  EXPECT_EQ(stop().result, platform::shell::CommandResult(Json(nullptr)));
  ASSERT_TRUE(start({{"strategy", "v0_compat"}}).result);
  // The refusal comes before any device is opened and is given as the answer alone: the stream and
  // meta counts stay at 1 and no error event is sent.
  EXPECT_EQ(start({{"deviceId", "USB Mic::0"}}).result.error(), "test already running");
  EXPECT_EQ(host.streams().size(), 1u);
  EXPECT_EQ(app.events_named("kavo://audio-meta").size(), 1u);
  EXPECT_TRUE(app.events_named("kavo://audio-error").empty());
  EXPECT_TRUE(stop().result);
  EXPECT_TRUE(start({{"deviceId", "USB Mic::0"}}).result);
  EXPECT_TRUE(stop().result);
}

TEST_F(MicTestCommands, FailedOpensAreAnnouncedAndAnsweredAndLeaveTheTestIdle) {
  struct Case {
    std::string name;
    Json args;
    std::function<void()> arrange;
    std::string code, message;
  };
  const std::vector<Case> cases = {
      {"unknown id under current", {{"deviceId", "Nope::0"}, {"strategy", "current"}}, [] {}, "device_error",
       "device not found for given id"},
      {"unknown id under v0_compat", {{"deviceId", "Nope::0"}, {"strategy", "v0_compat"}}, [] {}, "device_error",
       "device not found for given id"},
      {"no default input", {{"deviceId", nullptr}}, [&] { host.set_default_input(nullptr); }, "no_input_device",
       "no input device available"},
      {"refused by the system", {{"deviceId", "Mic::0"}},
       [&] { mic->set_script({.name = "Mic", .build_error = "Permission denied"}); }, "permission_denied",
       "audio host error: Permission denied"},
  };
  for (const auto& c : cases) {
    // Earlier cases change the default input and the script of the first device, so both are put
    // back before the next one is arranged.
    app.clear_events();
    host.set_default_input(mic);
    mic->set_script({.name = "Mic", .default_config = {2, 48000, SampleFormat::F32}});
    c.arrange();
    // The answer carries the prefix "audio error: ", while the event holds the bare message beside
    // its code.
    EXPECT_EQ(start(c.args).result.error(), "audio error: " + c.message) << c.name;
    Json error = Json::object();
    error["code"] = c.code;
    error["message"] = c.message;
    EXPECT_EQ(events("kavo://audio-error"), std::vector<std::string>{util::write_compact(error)}) << c.name;
    EXPECT_TRUE(app.events_named("kavo://audio-meta").empty()) << c.name;
    // An empty task and stream are what let the start after the loop succeed; anything left behind
    // would make it answer "test already running".
    EXPECT_FALSE(state->task) << c.name;
    EXPECT_FALSE(state->stream) << c.name;
  }
  host.set_default_input(mic);
  mic->set_script({.name = "Mic", .default_config = {2, 48000, SampleFormat::F32}});
  EXPECT_TRUE(start({{"deviceId", "Mic::0"}}).result);
  EXPECT_TRUE(stop().result);
}

TEST_F(MicTestCommands, StrategyChoicesShowInTheMeta) {
  struct Case {
    Json args;
    std::string device, strategy;
  };
  // "default" ignores the given id and opens the default device. "name_exact" ignores the index,
  // so "USB Mic::5" still finds the one USB Mic. A missing strategy and the text "Explicit_Config"
  // are both reported as "current".
  const std::vector<Case> cases = {
      {Json::object(), "Mic", "current"},
      {{{"deviceId", "USB Mic::0"}}, "USB Mic", "current"},
      {{{"deviceId", "USB Mic::0"}, {"strategy", "default"}}, "Mic", "default"},
      {{{"deviceId", "USB Mic::5"}, {"strategy", "name_exact"}}, "USB Mic", "name_exact"},
      {{{"deviceId", "__default__"}, {"strategy", "Explicit_Config"}}, "Mic", "current"},
  };
  for (const auto& c : cases) {
    app.clear_events();
    ASSERT_TRUE(start(c.args).result) << c.args.dump();
    // Read straight after the answer, so the meta event must go out before the start returns.
    const auto meta = app.events_named("kavo://audio-meta");
    ASSERT_EQ(meta.size(), 1u);
    EXPECT_EQ(meta[0].payload.at("input_device_name"), c.device) << c.args.dump();
    EXPECT_EQ(meta[0].payload.at("strategy_used"), c.strategy) << c.args.dump();
    // Without this stop the next round's start would be refused.
    EXPECT_TRUE(stop().result);
  }
}

TEST_F(MicTestCommands, FailedEmissionsChangeNothing) {
  // From here on each emission fails, yet the start succeeds, the pump can still be stopped, and a
  // failed open answers with the device error and not with the emission's.
  app.set_emit_failure("no windows");
  ASSERT_TRUE(start({{"deviceId", "Mic::0"}}).result);
  clock.set(1100);
  ASSERT_TRUE(stream()->deliver(std::vector<float>(960, 0.5f)));
  EXPECT_TRUE(stop().result);
  EXPECT_TRUE(pump_done());
  EXPECT_EQ(start({{"deviceId", "Nope::0"}}).result.error(), "audio error: device not found for given id");
}

TEST_F(MicTestCommands, AStreamThatEndsOnItsOwnEndsThePumpAndStopStillCleansUp) {
  ASSERT_TRUE(start({{"deviceId", "Mic::0"}}).result);
  clock.set(1100);
  ASSERT_TRUE(stream()->deliver(std::vector<float>(960, 0.5f)));
  stream()->fail("the sound server ended the stream");
  // The pump ends by itself, but its finished task and the stream stay in the state. A new start
  // is therefore refused until a stop has cleared them.
  ASSERT_TRUE(test::eventually([&] { return pump_done(); }));
  // The chunk delivered before the failure is still reported, so the pump works off what was
  // queued before it ends.
  EXPECT_EQ(events("kavo://audio-level").size(), 1u);
  EXPECT_EQ(start({{"deviceId", "Mic::0"}}).result.error(), "test already running");
  EXPECT_TRUE(stop().result);
  EXPECT_TRUE(start({{"deviceId", "Mic::0"}}).result);
  EXPECT_TRUE(stop().result);
}

// Start and stop driven step by step on one thread, the device open held at a gate.
TEST(MicTestLocks, AStopThatMeetsAStartStillOpeningLeavesNoStreamRunning) {
  FakeApp app;
  auto host = std::make_shared<FakeAudioHost>();
  host->set_default_input(host->add_input({.name = "Mic", .default_config = {1, 16000, SampleFormat::F32}}));
  std::promise<void> gate;
  std::shared_future<void> open_gate = gate.get_future().share();
  std::promise<void> entered;
  std::atomic<bool> first{true};
  host->set_on_call([&] {
    // The exchange lets just the first call through to the gate. Later calls return at once, which
    // also keeps the promise from being set twice, an error that throws.
    if (!first.exchange(false)) return;
    entered.set_value();
    open_gate.wait();
  });
  // The blocking open runs on this pool thread while both coroutines run on the context, which
  // moves when the test polls it. That makes the order of their steps repeatable.
  boost::asio::thread_pool pool(1);
  boost::asio::io_context tasks;
  auto state = std::make_shared<MicTestState>(host, pool.get_executor());

  auto started = runtime::spawn(tasks.get_executor(), start_local_mic_test(app, state, std::nullopt, std::nullopt));
  tasks.poll();  // the start hands the open to the pool and waits for it
  // Once this is ready the open is known to be held at the gate, so the stop spawned next meets a
  // start that is under way.
  ASSERT_EQ(entered.get_future().wait_for(20s), std::future_status::ready);
  auto stopped = runtime::spawn(tasks.get_executor(), stop_local_mic_test(app, state));
  // A context that ran out of work counts as stopped, and polling it again does nothing until it
  // is restarted.
  tasks.restart();
  tasks.poll();  // the stop waits where the start holds its lock
  EXPECT_FALSE(stopped.is_finished());
  gate.set_value();
  // The deadline turns a deadlock between the two commands into a failed assertion instead of a
  // hanging run.
  const auto end = std::chrono::steady_clock::now() + 20s;
  while (!(started.is_finished() && stopped.is_finished()) && std::chrono::steady_clock::now() < end) {
    tasks.restart();
    tasks.run_one_for(10ms);
  }
  ASSERT_TRUE(started.is_finished()) << "start";
  ASSERT_TRUE(stopped.is_finished()) << "stop";
  // The stream was opened after the stop had been called, and the stop still has to drop it: it
  // waits for the start to finish and then cleans up what the start stored.
  ASSERT_EQ(host->streams().size(), 1u);
  EXPECT_TRUE(host->streams()[0]->dropped());
  EXPECT_FALSE(state->stream);
  EXPECT_FALSE(state->task);
  pool.join();
}

}  // namespace
}  // namespace kavo::audio
