// One cloud push-to-talk turn over the whole native road: the real command table and
// dispatcher, a private PulseAudio daemon feeding a known signal, and a loopback
// WebSocket backend.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <iostream>
#include <sstream>
#include <numbers>
#include <thread>
#include <string>
#include <vector>

#include "app/command_table.hpp"
#include "app/dispatcher.hpp"
#include "features/voice_pipeline/local_stt_cancel.hpp"
#include "features/voice_pipeline/partial_transcripts.hpp"
#include "features/voice_pipeline/pipeline_state.hpp"
#include "features/speech_models/whisper_state.hpp"
#include "features/ws_client/ws_test_server.hpp"
#include "platform/fake/fake_app.hpp"
#include "platform/fake/fake_launcher.hpp"
#include "platform/pulse/pulse_daemon.hpp"
#include "platform/pulse/pulse_host.hpp"
#include "runtime/runtime.hpp"
#include "support/command_call.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"
#include "util/clock.hpp"
#include "util/json.hpp"

namespace kavo {
namespace {

using namespace std::chrono_literals;
using platform::fake::FakeApp;
using util::Json;
using ws_client::test::ReceivedFrame;

constexpr double kHz = 440;
constexpr double kLeftAmplitude = 0.5;  // right channel silent: the mono mix is half of it

// Millisecond reconnect delays keep the mid-turn outage test short: its waits allow 20 s, so the
// retries fit many times over.
ws_client::WsTimings turn_timings() {
  ws_client::WsTimings t;
  t.reconnect_delay = 20ms;
  t.max_reconnect_delay = 160ms;
  t.credential_wait = 100ms;
  t.connect_deadline = 3s;
  return t;
}

// Members are built top to bottom and destroyed in reverse, and the order matters. The host needs
// the daemon's address, and the dispatcher's command table holds a pointer to the launcher and an
// executor of rt, so those three come before the dispatcher.
struct NativeTurn : ::testing::Test {
  test::PulseDaemon daemon{test::two_mics_and_speakers()};
  std::shared_ptr<platform::pulse::PulseHost> host =
      std::make_shared<platform::pulse::PulseHost>(platform::pulse::PulseOptions{.server = daemon.server()});
  test::TempDir dir;  // no speech settings: cloud mode
  FakeApp app{{"main"}, dir.path()};
  platform::fake::FakeLauncher launcher;
  runtime::Runtime rt;
  app::Dispatcher dispatcher{rt, app::command_table({&launcher, rt.blocking_executor(), host})};
  ws_client::test::WsTestServer server;

  // What the default microphone plays.
  virtual void feed() { daemon.feed_sine(daemon.dir() / "mic0.fifo", kHz, kLeftAmplitude); }

  // The signal starts here and not in a constructor, so that the virtual feed() reaches a derived
  // fixture's override; a virtual call during base construction would run the base version.
  void SetUp() override {
    ASSERT_TRUE(daemon.ready());
    feed();
    auto credentials = std::make_shared<ws_client::WsCredentialStore>();
    // The same store goes to the app's states and to the pipeline below. Two separate stores would
    // let one side hold credentials that the other does not see.
    app.states().manage(credentials);
    app.states().manage(std::make_shared<voice_pipeline::PipelineState>(
        app, credentials, turn_timings(),
        voice_pipeline::PipelineAudio{host, audio::new_capture_holder(), rt.blocking_executor()}));
    app.states().manage(std::make_shared<speech_models::WhisperState>());
    app.states().manage(std::make_shared<voice_pipeline::PartialTranscriptState>());
    app.states().manage(std::make_shared<voice_pipeline::LocalSttCancelFlag>());
  }
  // Stops the runtime while the members are still alive; otherwise the server and the dispatcher,
  // declared after rt, would be destroyed before it.
  void TearDown() override { rt.stop(); }

  // Sends one command through the real dispatcher and blocks until its answer, so consecutive
  // calls in a test run strictly one after the other.
  test::Answer call(std::string name, Json args = Json::object()) {
    test::Call c(std::move(name), std::move(args));
    EXPECT_TRUE(dispatcher.dispatch(app, c.call));
    return c.wait(&app);
  }
  // Sessions count the backend's connections from 0: the first is 0 and the one after a drop is 1.
  // The frames are fetched anew on each call, so a polling predicate sees new arrivals.
  std::vector<ReceivedFrame> binaries(int session) const {
    std::vector<ReceivedFrame> out;
    for (const auto& f : server.frames())
      if (f.kind == ReceivedFrame::Kind::Binary && f.session == session) out.push_back(f);
    return out;
  }
  // Text frames of all sessions together, unlike binaries(), so a comparison with the whole list
  // also shows that no other text was sent.
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& f : server.frames())
      if (f.kind == ReceivedFrame::Kind::Text) out.push_back(f.data);
    return out;
  }
  // Every frame is 00 00 00 01 and whole 16-bit samples; the samples after the first 20 frames.
  static std::vector<std::int16_t> samples_of(const std::vector<ReceivedFrame>& frames) {
    std::vector<std::int16_t> out;
    for (std::size_t k = 0; k < frames.size(); ++k) {
      const auto& d = frames[k].data;
      // The explicit length 4 is needed: the literal starts with a zero byte, and without a length
      // the string would be empty.
      EXPECT_EQ(d.substr(0, 4), std::string("\0\0\0\1", 4));
      EXPECT_EQ(d.size() % 2, 0u);
      if (k < 20) continue;
      // Starts behind the 4-byte header and joins each pair low byte first: bytes 34 12 (hex) give
      // 0x1234. The casts to uint8_t keep a low byte of 0x80 or more from being sign-extended over
      // the high byte.
      for (std::size_t i = 4; i + 1 < d.size(); i += 2)
        out.push_back(static_cast<std::int16_t>(static_cast<std::uint8_t>(d[i]) | (static_cast<std::uint8_t>(d[i + 1]) << 8)));
    }
    return out;
  }
  void expect_known_signal(const std::vector<ReceivedFrame>& frames) {
    const auto facts = test::signal_facts(samples_of(frames), 16000);
    EXPECT_NEAR(facts.hz, kHz, 5);
    // Left 0.5 and right 0 average to a mono amplitude of 0.25, and a sine's RMS is that over the
    // square root of 2, about 0.177. A capture of the left channel alone would give about 0.354
    // and fail.
    EXPECT_NEAR(facts.rms, kLeftAmplitude / 2 / std::numbers::sqrt2, 0.01);
  }
};

TEST_F(NativeTurn, CloudTurnCarriesTheMicrophoneToTheBackendAndTheAnswerBack) {
  ASSERT_TRUE(call("set_ws_url", {{"url", server.url()}, {"sessionId", "s-1"}, {"expiresAtMs", 1}}).result);
  auto started = call("start_mic", {{"deviceId", "Mic::0"}});
  ASSERT_TRUE(started.result) << test::fail_text(started.result);
  EXPECT_EQ(app.events_named("kavo://pipeline-meta").at(0).payload["resolved_input"], "Mic");
  // samples_of() leaves out the first 20 frames, so 120 leave at least 100 to measure.
  ASSERT_TRUE(test::eventually([&] { return binaries(0).size() >= 120; }, 20s));
  expect_known_signal(binaries(0));

  ASSERT_TRUE(server.send_text(R"({"type":"turn.ack","b":1})"));
  // Four header bytes, the last one 2, then "abc"; the length 7 keeps the leading zero bytes. The
  // chunk event below carries only the part behind the header, as base64: "abc" becomes "YWJj".
  ASSERT_TRUE(server.send_binary(std::string("\0\0\0\2abc", 7)));
  ASSERT_TRUE(test::eventually([&] { return !app.events_named("kavo://tts-chunk").empty(); }));
  // Sent before the binary frame on the same connection, so it is expected to be there once the
  // chunk event is. The keys come back in alphabetical order, so the comparison is with
  // re-serialised JSON and not with the text as sent.
  EXPECT_EQ(app.events_named("kavo://ws-control").at(0).payload, R"({"b":1,"type":"turn.ack"})");
  EXPECT_EQ(app.events_named("kavo://tts-chunk").at(0).payload, "YWJj");
  EXPECT_FALSE(app.events_named("kavo://audio-level").empty());

  ASSERT_TRUE(call("stop_mic").result);
  ASSERT_TRUE(call("send_ws_control", {{"json", R"({"type":"turn.commit"})"}}).result);
  ASSERT_TRUE(test::eventually([&] { return texts() == std::vector<std::string>{R"({"type":"turn.commit"})"}; }));
  const auto after_commit = binaries(0).size();
  // The microphone was stopped before the commit was sent, so the commit has to be the last frame
  // the backend holds.
  EXPECT_EQ(server.frames().back().kind, ReceivedFrame::Kind::Text);  // no audio after the commit
  EXPECT_EQ(binaries(0).size(), after_commit);
  EXPECT_TRUE(call("start_mic", {{"deviceId", "Mic::0"}}).result);  // the next press is not refused
  EXPECT_TRUE(call("stop_mic").result);
}

// The backend never saw the turn start on the new session: nothing more of the turn goes
// out, its commit fails, the UI hears of the outage, and the next turn goes through whole.
TEST_F(NativeTurn, ABackendDroppedMidTurnEndsThatTurnWithAnErrorAndTheNextTurnGoesThrough) {
  ASSERT_TRUE(call("set_ws_url", {{"url", server.url()}, {"sessionId", "s-1"}, {"expiresAtMs", 1}}).result);
  ASSERT_TRUE(call("start_mic", {{"deviceId", "Mic::0"}}).result);
  // Makes sure the turn is already streaming on session 0 before the connection is cut.
  ASSERT_TRUE(test::eventually([&] { return binaries(0).size() >= 30; }, 20s));

  server.drop_connections();
  // Both conditions are needed: one open session is also true before the drop, and a count of two
  // sessions alone would not show that the old one is closed.
  ASSERT_TRUE(test::eventually([&] { return server.open_sessions() == 1 && server.sessions() == 2; }, 20s));
  // Events are not cleared in this test, so exactly two also means that the first connection
  // raised no status event.
  ASSERT_TRUE(test::eventually([&] { return app.events_named("kavo://ws-status").size() == 2; }));
  EXPECT_EQ(app.events_named("kavo://ws-status")[0].payload, "disconnected");
  EXPECT_EQ(app.events_named("kavo://ws-status")[1].payload, "connected");
  EXPECT_FALSE(app.events_named("kavo://ws-credentials-needed").empty());

  ASSERT_TRUE(call("stop_mic").result);
  // The connection is up again by now, so the refusal comes from the lost audio of this turn and
  // not from a missing socket.
  const auto commit = call("send_ws_control", {{"json", R"({"type":"turn.commit"})"}});
  ASSERT_FALSE(commit.result);
  EXPECT_EQ(commit.result.error(), "ws error: send failed: turn audio lost");
  ASSERT_TRUE(call("send_ws_control", {{"json", R"({"type":"turn.start"})"}}).result);
  ASSERT_TRUE(test::eventually([&] { return !texts().empty(); }));
  // The turn.start text has arrived, and frames of one connection keep their order, so leftover
  // audio sent before it would already be listed here.
  EXPECT_TRUE(binaries(1).empty());  // nothing of the cut turn before the next one began

  ASSERT_TRUE(call("start_mic", {{"deviceId", "Mic::0"}}).result);
  ASSERT_TRUE(test::eventually([&] { return binaries(1).size() >= 120; }, 20s));
  expect_known_signal(binaries(1));
  ASSERT_TRUE(call("stop_mic").result);
  ASSERT_TRUE(call("send_ws_control", {{"json", R"({"type":"turn.commit"})"}}).result);
  // The last frame must be the commit and belong to session 1, which shows that it followed the
  // audio of its own turn.
  ASSERT_TRUE(test::eventually([&] {
    const auto frames = server.frames();
    return !frames.empty() && frames.back().kind == ReceivedFrame::Kind::Text && frames.back().session == 1 &&
           frames.back().data == R"({"type":"turn.commit"})";
  }));
}

// The microphone plays a slow saw on both channels: each sample's value tells when it was
// played, so the backend's audio can be put on the clock sample by sample.
constexpr double kSawSeconds = 8;
constexpr double kSawAmplitude = 0.9 * 32767;
// 8 s at 48000 frames per second are 384000 frames, after which the saw starts again.
constexpr std::int64_t kSawFrames = static_cast<std::int64_t>(kSawSeconds * 48000);

struct CloudPreRoll : NativeTurn {
  // Set by feed(). It reads 0 until something has been written, then holds a steady_clock time in
  // nanoseconds.
  const std::atomic<std::int64_t>* first_write = nullptr;
  void feed() override {
    // Frame 96000 is a quarter of the period, so v is 29490.3 * (2 * 0.25 - 1), rounded to -14745;
    // played_at() turns that back into 2.0 s. Both channels carry the same value, so the mono mix
    // does not change it.
    first_write = &daemon.feed(daemon.dir() / "mic0.fifo", [](std::uint64_t n) {
      const double phase = static_cast<double>(static_cast<std::int64_t>(n) % kSawFrames) / kSawFrames;
      const auto v = static_cast<std::int16_t>(std::lround(kSawAmplitude * (2 * phase - 1)));
      return test::PulseDaemon::Frame{v, v};
    });
  }
  // Seconds since the first played sample (within one saw period).
  static double played_at(std::int16_t sample) { return (sample / kSawAmplitude + 1) / 2 * kSawSeconds; }
  // Valid only once first_write is no longer 0; the time must come from steady_clock, the clock
  // the write time is measured on.
  double since_first_write(std::chrono::steady_clock::time_point t) const {
    return std::chrono::duration<double>(t.time_since_epoch() - std::chrono::nanoseconds(first_write->load())).count();
  }
  // The type-1 samples of session 0 that came after the text frame `after`.
  std::vector<std::int16_t> audio_after(const std::string& after) const {
    std::vector<std::int16_t> out;
    bool seen = false;
    for (const auto& f : server.frames()) {
      if (f.session != 0) continue;
      // Once set, seen stays set, so later text frames do not end the collection. The matching
      // frame itself is then dropped by the next line, as it is not binary.
      if (f.kind == ReceivedFrame::Kind::Text) seen = seen || f.data.find(after) != std::string::npos;
      if (f.kind != ReceivedFrame::Kind::Binary || !seen) continue;
      EXPECT_EQ(f.data.substr(0, 4), std::string("\0\0\0\1", 4));
      for (std::size_t i = 4; i + 1 < f.data.size(); i += 2)
        out.push_back(static_cast<std::int16_t>(static_cast<std::uint8_t>(f.data[i]) |
                                                (static_cast<std::uint8_t>(f.data[i + 1]) << 8)));
    }
    return out;
  }
  std::shared_ptr<voice_pipeline::PipelineState> pipeline() { return app.states().get<voice_pipeline::PipelineState>(); }
  bool pre_roll_full() {
    auto state = pipeline();
    // Only tries the lock, so polling does not hold up whoever is filling the ring; a busy lock
    // counts as "not full yet" and the caller asks again.
    auto lock = state->pre_roll_ring->lock.try_lock();
    return lock && state->pre_roll_ring->buffer.snapshot(std::chrono::steady_clock::now()).size() == audio::kPreRollCapacity;
  }
};

// The press is made as the hub makes it: the pre-roll copy with the key-down time, then
// turn.start, then the microphone. The backend's first audio is from 300 ms before the
// key went down and runs on into the live capture without a seam.
TEST_F(CloudPreRoll, TheBackendHearsFromThreeHundredMillisecondsBeforeTheKeyWentDown) {
  ASSERT_TRUE(call("set_ws_url", {{"url", server.url()}, {"sessionId", "s-1"}, {"expiresAtMs", 1}}).result);
  ASSERT_TRUE(call("send_ws_control", {{"json", R"({"type":"session.start"})"}}).result);
  ASSERT_TRUE(call("start_pre_roll").result);
  ASSERT_TRUE(test::eventually([&] { return first_write->load() != 0 && pre_roll_full(); }, 20s));
  std::this_thread::sleep_for(1s);  // the saw runs on: the press is well inside its period

  // The same moment on two clocks: steady_clock to compare with the saw, Unix milliseconds for the
  // command. They are read back to back, because any delay between them would shift the expected
  // first sample.
  const auto key_down = std::chrono::steady_clock::now();
  const auto key_down_unix = util::now_unix_ms();
  // With this delay the copy has to be cut by the passed key-down time; cut by the command's
  // arrival, the audio would start about 20 ms too late.
  std::this_thread::sleep_for(20ms);  // the press's way to the hub
  ASSERT_TRUE(call("snapshot_pre_roll_on_press", {{"pressTs", key_down_unix}}).result);
  ASSERT_TRUE(call("send_ws_control", {{"json", R"({"type":"turn.start","press_id":"press-1"})"}}).result);
  auto started = call("start_mic", {{"deviceId", "Mic::0"}});
  ASSERT_TRUE(started.result) << test::fail_text(started.result);
  // 16000 samples are one second, well over the 300 ms before the key, so the join between the
  // pre-roll and the live capture lies inside the checked stretch.
  ASSERT_TRUE(test::eventually([&] { return audio_after("turn.start").size() >= 16000; }, 20s));
  ASSERT_TRUE(call("stop_mic").result);

  const auto samples = audio_after("turn.start");
  // The feeder hands each 10 ms over at its start, a device at its end: its samples come
  // up to 10 ms before their time, which the tolerance allows.
  const double expected_first = since_first_write(key_down) - 0.3;
  const double first = played_at(samples.front());
  EXPECT_NEAR(first, expected_first, 0.02) << "first sample played at " << first << " s, key down at "
                                           << since_first_write(key_down) << " s";
  double widest_gap = 0, widest_overlap = 0;
  std::size_t widest_at = 0;
  for (std::size_t i = 1; i < samples.size(); ++i) {
    // The deviation from the ideal spacing of 62.5 µs: positive where audio is missing, negative
    // where it repeats. One step of the 16-bit value is worth about 136 µs, so even a perfect
    // stream varies by roughly -63 to +73 µs, far inside both limits. The saw's own wrap would
    // read as an overlap of nearly 8 s, so the recording must not cross it.
    const double step = played_at(samples[i]) - played_at(samples[i - 1]) - 1.0 / 16000;
    if (step > widest_gap) widest_gap = step, widest_at = i;
    widest_overlap = std::min(widest_overlap, step);
  }
  EXPECT_LT(widest_gap, 0.010) << "at sample " << widest_at << " of " << samples.size();
  EXPECT_GT(widest_overlap, -0.001);
  std::cout << "[pre-roll] first sample " << (first - expected_first) * 1000 << " ms after key-down - 300 ms; widest gap "
            << widest_gap * 1000 << " ms at sample " << widest_at << ", widest overlap " << -widest_overlap * 1000
            << " ms\n";
}

// One microphone that can go away: a pipe source "Mic" (the default) and a null sink.
std::string lone_mic_module() {
  // The {dir} placeholder is kept so that the same text serves the daemon's setup and the later
  // reload, which fills it in itself. No value may contain a space, since the reload splits the
  // text at whitespace.
  return "module-pipe-source source_name=mic0 file={dir}/mic0.fifo format=s16le rate=48000 channels=2 "
         "source_properties=device.description=Mic";
}

// Has the same parts as NativeTurn, but each test starts with the pre-roll already running and
// full, so that losing it and getting it back can be observed.
struct MicrophoneFaults : ::testing::Test {
  test::PulseDaemon daemon{{
      "load-module module-null-sink sink_name=speakers rate=48000 channels=2 sink_properties=device.description=Speakers",
      "load-module " + lone_mic_module(),
      "set-default-source mic0",
      "set-default-sink speakers",
  }};
  std::shared_ptr<platform::pulse::PulseHost> host =
      std::make_shared<platform::pulse::PulseHost>(platform::pulse::PulseOptions{.server = daemon.server()});
  test::TempDir dir;
  FakeApp app{{"main"}, dir.path()};
  platform::fake::FakeLauncher launcher;
  runtime::Runtime rt;
  app::Dispatcher dispatcher{rt, app::command_table({&launcher, rt.blocking_executor(), host})};
  ws_client::test::WsTestServer server;
  // The same object that is registered with the app, kept here so that the checks can look into
  // its pre-roll ring.
  std::shared_ptr<voice_pipeline::PipelineState> pipeline;

  void SetUp() override {
    ASSERT_TRUE(daemon.ready());
    daemon.feed_sine(daemon.dir() / "mic0.fifo", kHz, kLeftAmplitude);
    auto credentials = std::make_shared<ws_client::WsCredentialStore>();
    app.states().manage(credentials);
    pipeline = std::make_shared<voice_pipeline::PipelineState>(
        app, credentials, turn_timings(),
        voice_pipeline::PipelineAudio{host, audio::new_capture_holder(), rt.blocking_executor()});
    app.states().manage(pipeline);
    app.states().manage(std::make_shared<speech_models::WhisperState>());
    app.states().manage(std::make_shared<voice_pipeline::PartialTranscriptState>());
    app.states().manage(std::make_shared<voice_pipeline::LocalSttCancelFlag>());
    ASSERT_TRUE(call("set_ws_url", {{"url", server.url()}, {"sessionId", "s-1"}, {"expiresAtMs", 1}}).result);
    ASSERT_TRUE(call("start_pre_roll").result);
    ASSERT_TRUE(test::eventually([&] { return pre_roll_back(); }, 20s)) << "the pre-roll did not start";
  }
  void TearDown() override { rt.stop(); }

  test::Answer call(std::string name, Json args = Json::object()) {
    test::Call c(std::move(name), std::move(args));
    EXPECT_TRUE(dispatcher.dispatch(app, c.call));
    return c.wait(&app);
  }
  // Counts over all connections and the fixture's whole life, so callers compare with an earlier
  // count and not with zero.
  std::size_t audio_frames() const {
    std::size_t n = 0;
    for (const auto& f : server.frames()) n += f.kind == ReceivedFrame::Kind::Binary;
    return n;
  }
  // The pre-roll runs: the server lists its record stream and the ring holds fresh audio.
  bool pre_roll_back() {
    // The stream list is checked as well as the ring: a full ring could still hold audio of a
    // stream that has just died, and a listed stream may not have delivered anything yet.
    const auto outputs = daemon.pactl({"list", "short", "source-outputs"});
    if (!outputs || outputs->empty()) return false;
    auto lock = pipeline->pre_roll_ring->lock.try_lock();
    return lock && pipeline->pre_roll_ring->buffer.snapshot(std::chrono::steady_clock::now()).size() ==
                       audio::kPreRollCapacity;
  }
  // A busy lock gives false here too, so true means that the ring was really looked at and had
  // nothing to give for the present moment.
  bool pre_roll_lost() {
    auto lock = pipeline->pre_roll_ring->lock.try_lock();
    return lock && pipeline->pre_roll_ring->buffer.snapshot(std::chrono::steady_clock::now()).empty();
  }
  // A press as the hub makes it; the start's answer.
  test::Answer press() {
    // These two commands are expected to succeed even while the microphone is gone; only the
    // answer of start_mic tells whether the press worked.
    EXPECT_TRUE(call("snapshot_pre_roll_on_press", {{"pressTs", util::now_unix_ms()}}).result);
    EXPECT_TRUE(call("send_ws_control", {{"json", R"({"type":"turn.start"})"}}).result);
    return call("start_mic", {{"deviceId", "Mic::0"}});
  }
  std::vector<Json> audio_errors() {
    std::vector<Json> out;
    for (const auto& e : app.events_named("kavo://audio-error")) out.push_back(e.payload);
    return out;
  }
  // A whole turn that reaches the backend.
  void expect_a_working_turn() {
    // Taken before the press, because frames of earlier turns are still in the count.
    const auto before = audio_frames();
    auto started = press();
    ASSERT_TRUE(started.result) << test::fail_text(started.result);
    EXPECT_TRUE(test::eventually([&] { return audio_frames() >= before + 60; }, 20s));
    EXPECT_TRUE(call("stop_mic").result);
    EXPECT_TRUE(call("send_ws_control", {{"json", R"({"type":"turn.commit"})"}}).result);
  }
};

enum class Fault { SourceUnloaded, ServerKilled };

TEST_F(MicrophoneFaults, AMicrophoneLostMidTurnEndsTheTurnWithItsErrorAndComesBackWithThePreRoll) {
  // Both faults run on one fixture, so the second round also depends on the first having recovered
  // fully.
  for (const auto fault : {Fault::SourceUnloaded, Fault::ServerKilled}) {
    const std::string name = fault == Fault::SourceUnloaded ? "source unloaded" : "server killed";
    SCOPED_TRACE(name);
    // Errors of the previous round would otherwise satisfy the wait for this round's error.
    app.clear_events();
    auto started = press();
    ASSERT_TRUE(started.result) << test::fail_text(started.result);
    const auto frames_before = audio_frames();
    ASSERT_TRUE(test::eventually([&] { return audio_frames() >= frames_before + 30; }, 20s));

    // Gone mid-turn: the turn hears of it.
    if (fault == Fault::SourceUnloaded) {
      // The server assigns the module's index, so it is looked up each time. The short listing is
      // tab-separated with the index first: a line starting "7", tab, "module-pipe-source" gives
      // "7".
      const auto modules = daemon.pactl({"list", "short", "modules"});
      ASSERT_TRUE(modules);
      std::istringstream in(*modules);
      std::string index;
      for (std::string line; std::getline(in, line);)
        if (line.find("source_name=mic0") != std::string::npos) index = line.substr(0, line.find('\t'));
      ASSERT_TRUE(daemon.pactl({"unload-module", index}));
    } else {
      // Takes the whole server away, including the sink, and not just the one source.
      daemon.kill();
    }
    ASSERT_TRUE(test::eventually([&] { return !audio_errors().empty(); }, 20s));
    EXPECT_EQ(audio_errors()[0].value("code", ""), "device_error") << audio_errors()[0].dump();
    EXPECT_NE(audio_errors()[0].value("message", "").find("audio host error: "), std::string::npos)
        << audio_errors()[0].dump();
    (void)call("stop_mic");  // the hub's answer to the error
    // Seeing the ring empty first makes the later wait for pre_roll_back() prove a recovery, as it
    // cannot be met by audio from before the fault.
    EXPECT_TRUE(test::eventually([&] { return pre_roll_lost(); }, 20s));

    // While it is gone a press fails with the Part's error and leaves nothing running.
    app.clear_events();
    auto refused = press();
    ASSERT_FALSE(refused.result);
    EXPECT_TRUE(refused.result.error().starts_with("audio error: ")) << refused.result.error();
    // One failed press raises exactly one event, whose message is the command's error without its
    // "audio error: " prefix.
    ASSERT_EQ(audio_errors().size(), 1u);
    EXPECT_EQ(audio_errors()[0].value("message", ""), refused.result.error().substr(std::string("audio error: ").size()));
    (void)call("stop_mic");

    // Back: the pre-roll follows without a restart, and the next turn works.
    if (fault == Fault::SourceUnloaded) {
      // pactl gets its arguments as a list, so each word of the module line becomes an argument of
      // its own.
      std::vector<std::string> load{"load-module"};
      std::istringstream words(lone_mic_module());
      for (std::string w; words >> w;) {
        for (std::size_t at; (at = w.find("{dir}")) != std::string::npos;) w.replace(at, 5, daemon.dir().string());
        load.push_back(w);
      }
      ASSERT_TRUE(daemon.pactl(load));
      // The server may have picked another default source while mic0 was gone, so the default is
      // set again as in the fixture's setup.
      ASSERT_TRUE(daemon.pactl({"set-default-source", "mic0"}));
    } else {
      ASSERT_TRUE(daemon.restart());
    }
    ASSERT_TRUE(test::eventually([&] { return pre_roll_back(); }, 20s)) << "the pre-roll did not come back";
    // A full ring shows only that capture is back; this also takes a press through to new audio at
    // the backend and a commit.
    expect_a_working_turn();
  }
}

}  // namespace
}  // namespace kavo
