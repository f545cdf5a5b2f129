/*
 * Tests a microphone turn from the pump's byte handling up to whole commands. Helper functions are
 * called directly, then a bare pump is fed through a channel under a fake clock, and the remaining
 * fixtures send commands to the real table with a fake microphone, a loopback server or a fake
 * engine behind them. Tasks run beside the test, so a test waits with `eventually` for a visible
 * effect before its next step. A cloud turn runs turn.start, start_mic, audio, stop_mic,
 * turn.commit, and the outage tests break the connection at different points of it.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "features/ws_client/ws_test_server.hpp"
#include "features/voice_pipeline/pipeline_pump.hpp"
#include "features/voice_pipeline/turn.hpp"
#include "features/speech_models/fake_speech_engine.hpp"
#include "pipeline_fixture.hpp"
#include "platform/fake/fake_clock.hpp"
#include "support/eventually.hpp"

namespace kavo::voice_pipeline::test {
namespace {

using platform::audio::SampleFormat;
using util::Json;
using namespace std::chrono_literals;

// Packs samples as little-endian 16-bit pairs. Going through uint16_t first keeps the sign out of
// the shift: -100 becomes 0xFF9C and is stored as 0x9C, 0xFF.
audio::Pcm16Chunk pcm(std::initializer_list<std::int16_t> samples) {
  audio::Pcm16Chunk out;
  for (auto s : samples) {
    out.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(s) & 0xFF));
    out.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(s) >> 8));
  }
  return out;
}

// The four leading bytes are the number 1 with its high byte first, unlike the samples, which have
// their low byte first. 320 bytes of chunk therefore give a frame of 324.
TEST(PipelinePump, FrameIsTypeOneThenTheChunkUnchanged) {
  audio::Pcm16Chunk chunk(320);
  for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<std::uint8_t>(i);
  auto frame = audio_frame(chunk);
  ASSERT_EQ(frame.size(), 324u);
  EXPECT_EQ(std::vector<std::uint8_t>(frame.begin(), frame.begin() + 4), (std::vector<std::uint8_t>{0, 0, 0, 1}));
  EXPECT_TRUE(std::equal(chunk.begin(), chunk.end(), frame.begin() + 4));
}

// The bytes 00 80 read as 0x8000, which is -32768 and gives exactly -1.0, while FF 7F is 32767 and
// stays just below 1.0. The trailing 0x12 has no partner. The 0.25 already in the vector must
// survive, since the function appends.
TEST(PipelinePump, LocalSamplesAreSignedPairsOver32768AndAnOddByteIsDropped) {
  std::vector<float> out{0.25f};
  append_pcm16_as_f32(std::vector<std::uint8_t>{0x00, 0x80, 0xFF, 0x7F, 0x00, 0x00, 0x12}, out);
  EXPECT_EQ(out, (std::vector<float>{0.25f, -1.0f, 32767.0f / 32768.0f, 0.0f}));
}

TEST(PipelinePump, LevelPayloads) {
  EXPECT_EQ(audio::audio_level_payload(audio::chunk_level(pcm({0, 0, 0}))).dump(), R"({"peak":0.0,"rms":0.0})");
  // 16384 / 32768 is 0.5; the quieter negative sample does not change the peak.
  EXPECT_EQ(audio::audio_level_payload(audio::chunk_level(pcm({16384, -100}))).at("peak"), 0.5);
  EXPECT_EQ(pipeline_stats_payload(3, 2, 160).dump(), R"({"buf_samples":160,"chunk_count":3,"nonzero_chunk_count":2})");
}

// A pump over a channel the test feeds, one chunk at a time at the fake clock's times.
class PumpRun : public ::testing::Test {
protected:
  runtime::Runtime rt;
  FakeApp app{{"main"}};
  // Starts at zero and moves only when a test sets it, so the intervals between events do not
  // depend on how fast the machine is.
  platform::fake::FakeClock clock{0};
  audio::ChunkChannel chunks = audio::new_chunk_channel();
  std::shared_ptr<LiveBuffer> live = std::make_shared<LiveBuffer>();
  audio::Counter count = audio::new_counter(), nonzero = audio::new_counter();

  // The counters are passed in from outside and the pump only reports them. A local run has no
  // client.
  runtime::JoinHandle<void> start(settings::SttMode mode, std::optional<ws_client::WsClient> client) {
    return runtime::spawn(rt.executor(), run_pipeline_pump(app, PumpInput{chunks, live, count, nonzero, client, mode}, clock));
  }
};

TEST_F(PumpRun, LocalChunksEveryTenMsGiveALevelAboutEveryFourthAndStatsAfterASecond) {
  auto pump = start(settings::SttMode::Local, std::nullopt);
  for (int i = 0; i <= 110; ++i) {  // the first chunk at the start time: the pump has read it by then
    clock.set(static_cast<std::uint64_t>(i) * 10);
    // Counter and clock are set before the chunk is sent, so the pump sees the values that belong
    // to that chunk. Waiting for its two samples before the next round keeps a later time from
    // being applied to an earlier chunk.
    count->store(static_cast<std::uint64_t>(i));
    ASSERT_TRUE(chunks.try_send(pcm({static_cast<std::int16_t>(i), 0})));
    ASSERT_TRUE(kavo::test::eventually([&] {
      auto guard = live->lock.try_lock();
      return guard && live->samples.size() == static_cast<std::size_t>(2 * (i + 1));
    }));
  }
  chunks.close();
  ASSERT_TRUE(kavo::test::eventually([&] { return pump.is_finished(); }));

  auto levels = app.events_named("kavo://audio-level");
  // One level per 40 ms up to 1080 ms makes 1080 / 40 = 27. The next would be due at 1120 ms,
  // after the last chunk at 1100 ms.
  EXPECT_EQ(levels.size(), 27u);  // at 40, 80, ... 1080 ms
  EXPECT_FLOAT_EQ(levels[0].payload["peak"].get<float>(), 4.0f / 32768);  // the fourth chunk alone
  auto stats = app.events_named("kavo://pipeline-stats");
  ASSERT_EQ(stats.size(), 1u);
  // The chunk sent at 1000 ms is number 100 counted from zero. The hundred before it, 0 to 99,
  // left two samples each, hence 200 in the buffer.
  EXPECT_EQ(stats[0].payload["chunk_count"], 100);
  EXPECT_EQ(stats[0].payload["buf_samples"], 200);  // before the chunk at 1000 ms is appended
}

// In cloud mode the samples leave as binary messages and the live buffer stays empty. The channel
// that ends the pump here is the outbound one: after it is closed, one more chunk gives the pump
// something it can no longer send.
TEST_F(PumpRun, CloudChunksGoOutAsFramesAndAClosedChannelEndsThePump) {
  runtime::Channel<ws_client::WsOutbound> outbound(rt.executor(), ws_client::kChannelSlots);
  ws_client::WsClient client{outbound, nullptr, std::make_shared<std::atomic<bool>>(false)};
  auto pump = start(settings::SttMode::Cloud, client);
  ASSERT_TRUE(chunks.try_send(pcm({1, -1})));
  std::optional<ws_client::WsOutbound> sent;
  // The assignment inside the condition keeps the received message for the check below; polling
  // again would take another one from the channel.
  ASSERT_TRUE(kavo::test::eventually([&] { return (sent = outbound.try_receive()).has_value(); }));
  EXPECT_EQ(std::get<ws_client::WsOutbound::Binary>(sent->message).bytes,
            (std::vector<std::uint8_t>{0, 0, 0, 1, 0x01, 0x00, 0xFF, 0xFF}));
  EXPECT_TRUE(live->samples.empty());

  outbound.close();
  ASSERT_TRUE(chunks.try_send(pcm({2})));
  ASSERT_TRUE(kavo::test::eventually([&] { return pump.is_finished(); }));
  EXPECT_FALSE(chunks.is_closed());  // the microphone keeps running until stop_mic
}

class TurnCommands : public PipelineFixture {
protected:
  // Stays null until add_mic, so a test can begin on a machine without any input device; streams()
  // then answers 0.
  std::shared_ptr<platform::fake::FakeDevice> mic;
  void add_mic() {
    // At 48 kHz stereo, 960 floats are 480 frames or 10 ms, which come out as 160 mono samples at
    // 16 kHz. The buffer sizes expected further down rest on this.
    mic = fakes.audio->add_input({.name = "Mic", .default_config = {2, 48000, SampleFormat::F32}});
    fakes.audio->set_default_input(mic);
  }
  std::size_t streams() const { return mic ? mic->streams().size() : 0; }
};

// A refused second start must leave no trace: no event and no second stream. After a stop the
// pipeline can start again, even with a device id that matches nothing here, and the event then
// reports the id that was asked for.
TEST_F(TurnCommands, StartAnnouncesTheDefaultDeviceRefusesASecondStartAndStopFreesIt) {
  add_mic();
  set_mode(settings::SttMode::Local);
  ASSERT_TRUE(call("start_mic").result);
  auto meta = app.events_named("kavo://pipeline-meta");
  ASSERT_EQ(meta.size(), 1u);
  EXPECT_EQ(meta[0].payload.dump(),
            R"({"channels":1,"resolved_input":"Mic","sample_rate":16000,"selected_input":"__default__"})");

  app.clear_events();
  auto again = call("start_mic", {{"deviceId", "Mic::0"}});
  EXPECT_EQ(again.result.error(), "pipeline already running");
  EXPECT_TRUE(app.events().empty());
  EXPECT_EQ(streams(), 1u);

  EXPECT_TRUE(call("stop_mic").result);
  EXPECT_EQ(call("stop_mic").result.error(), "audio error: no active stream to stop");
  EXPECT_TRUE(call("start_mic", {{"deviceId", "Gone::3"}}).result);
  EXPECT_EQ(app.events_named("kavo://pipeline-meta").back().payload["selected_input"], "Gone::3");
  EXPECT_TRUE(call("stop_mic").result);
}

TEST_F(TurnCommands, LocalTurnSamplesReachTheLiveBufferAndTheCommit) {
  add_mic();
  set_mode(settings::SttMode::Local);
  // If start_mic did not clear the buffer, it would reach 210 samples and the wait for exactly 160
  // below would time out.
  pipeline->live_buffer->samples = std::vector<float>(50, 1.0f);  // an earlier turn's leftovers
  ASSERT_TRUE(call("start_mic").result);
  ASSERT_TRUE(mic->streams().back()->deliver(std::vector<float>(960, 0.5f)));
  ASSERT_TRUE(kavo::test::eventually([&] {
    auto guard = pipeline->live_buffer->lock.try_lock();
    return guard && pipeline->live_buffer->samples.size() == 160;
  }));
  ASSERT_TRUE(partial->loop.has_value());  // local mode runs the partial-transcript loop
  ASSERT_TRUE(call("stop_mic").result);
  EXPECT_FALSE(partial->loop.has_value());
  EXPECT_FALSE(pipeline->pipeline_task.has_value());
  // Ten milliseconds of audio are too little to commit, so the answer is the same error as for no
  // audio.
  EXPECT_EQ(call("commit_local_stt", {{"hotkeyPressTs", 0}, {"hotkeyReleaseTs", 1000}}).result.error(),
            "no_local_audio_captured");
}

// Goes through two failures, no input device in local mode and no credentials in cloud mode, and
// then a start that works. That last start would be refused as already running if either failure
// had left its state behind.
TEST_F(TurnCommands, FailedStartsEmitTheirEventAndLeaveThePipelineIdle) {
  set_mode(settings::SttMode::Local);
  auto no_device = call("start_mic");
  ASSERT_FALSE(no_device.result);
  const auto errors = app.events_named("kavo://audio-error");
  ASSERT_EQ(errors.size(), 1u);
  // The event carries the error's own text; the answer adds the pipeline's prefix.
  EXPECT_EQ(no_device.result.error(), "audio error: " + errors[0].payload["message"].get<std::string>());
  EXPECT_FALSE(errors[0].payload["code"].get<std::string>().empty());

  set_mode(settings::SttMode::Cloud);
  app.clear_events();
  add_mic();
  const std::string message = "ws connect failed: connect failed: no ws credentials set";
  EXPECT_EQ(call("start_mic").result.error(), message);
  EXPECT_EQ(event_names(), std::vector<std::string>{"kavo://backend-error"});
  EXPECT_EQ(app.events()[0].payload.dump(), R"({"code":"ws_connect_failed","message":")" + message + "\"}");
  // The connection is tried before the microphone is opened, so a cloud start that cannot connect
  // leaves no stream behind, although a device is present by now.
  EXPECT_EQ(streams(), 0u);

  set_mode(settings::SttMode::Local);
  EXPECT_TRUE(call("start_mic").result);  // not refused
  EXPECT_TRUE(call("stop_mic").result);
}

// Authenticated mode makes start_mic wait for credentials, and the event shows that it has reached
// the wait. The stop ends the turn there. When the URL arrives the start wakes, finds its turn
// over and answers without an error, but opens nothing. The next start shows that the stop did not
// linger.
TEST_F(TurnCommands, StopDuringAStartWaitingForCredentialsWins) {
  add_mic();
  set_mode(settings::SttMode::Cloud);
  ws_client::test::WsTestServer server;
  ASSERT_TRUE(call("enter_authenticated_ws_mode").result);
  auto start = driver->start("start_mic");
  ASSERT_TRUE(kavo::test::eventually([&] { return !app.events_named("kavo://ws-credentials-needed").empty(); }));

  EXPECT_TRUE(call("stop_mic").result);  // the start is still waiting
  ASSERT_TRUE(call("set_ws_url", {{"url", server.url()}, {"sessionId", "s"}, {"expiresAtMs", 1}}).result);
  EXPECT_TRUE(driver->wait(start).result);
  EXPECT_EQ(streams(), 0u);  // no microphone was opened for the ended turn
  EXPECT_TRUE(app.events_named("kavo://pipeline-meta").empty());

  auto next = call("start_mic");
  EXPECT_TRUE(next.result) << kavo::test::fail_text(next.result);
  EXPECT_EQ(streams(), 1u);
  EXPECT_TRUE(call("stop_mic").result);
}

// A cloud turn against a real loopback backend that goes away and comes back.
class CloudOutage : public TurnCommands {
protected:
  ws_client::test::WsTestServer server;
  // The URL has to be stored before session.start, which opens the connection. The server counts
  // that connection as session 0, and the one made after an outage as session 1.
  void SetUp() override {
    TurnCommands::SetUp();
    add_mic();
    set_mode(settings::SttMode::Cloud);
    set_url();
    ASSERT_TRUE(control("session.start").result);  // connects
  }
  void set_url() {
    ASSERT_TRUE(call("set_ws_url", {{"url", server.url()}, {"sessionId", "s"}, {"expiresAtMs", 1}}).result);
  }
  kavo::test::Answer control(const std::string& type) {
    return call("send_ws_control", {{"json", R"({"type":")" + type + R"("})"}});
  }
  // 10 ms at 48 kHz stereo: one 320-byte chunk.
  void speak(int chunks) {
    for (int i = 0; i < chunks; ++i) ASSERT_TRUE(mic->streams().back()->deliver(std::vector<float>(960, 0.25f)));
  }
  // Lists the statuses since the fixture was set up. The helpers below compare the whole list, so
  // they rely on the first connection adding no entry to it.
  std::vector<std::string> statuses() const {
    std::vector<std::string> out;
    for (const auto& e : app.events_named("kavo://ws-status")) out.push_back(e.payload.get<std::string>());
    return out;
  }
  // What one session of the server received: "audio" per binary frame, else the text.
  std::vector<std::string> received(int session) const {
    std::vector<std::string> out;
    for (const auto& f : server.frames()) {
      if (f.session != session) continue;
      out.push_back(f.kind == ws_client::test::ReceivedFrame::Kind::Binary ? "audio" : f.data);
    }
    return out;
  }
  std::size_t audio_frames(int session) const {
    const auto r = received(session);
    return static_cast<std::size_t>(std::count(r.begin(), r.end(), "audio"));
  }
  // Returns only once the loss has been reported. Without the wait, audio spoken next could still
  // be handed to the old connection.
  void outage() {
    server.stop();
    ASSERT_TRUE(kavo::test::eventually([&] { return statuses() == std::vector<std::string>{"disconnected"}; }));
  }
  // The loop reconnects by itself with the stored URL at its next attempt at the latest.
  void restore() {
    server.start();
    set_url();
    // Two sessions in total with one open means that the new connection is up and the old one is
    // gone. These counts fit a single outage, so a test can call this only once.
    ASSERT_TRUE(kavo::test::eventually([&] { return server.open_sessions() == 1 && server.sessions() == 2; }, 20s));
    ASSERT_TRUE(kavo::test::eventually([&] { return statuses().size() == 2; }));
    EXPECT_EQ(statuses(), (std::vector<std::string>{"disconnected", "connected"}));
  }
};

// Five chunks arrive on session 0, five are spoken while the server is down and three after it is
// back. The turn has a gap by then, so the last eight are not sent and the commit is refused
// rather than completing a broken turn.
TEST_F(CloudOutage, ATurnCutByTheLostConnectionSendsNothingMoreAndItsCommitIsRefused) {
  ASSERT_TRUE(control("turn.start").result);
  ASSERT_TRUE(call("start_mic").result);
  speak(5);
  // All five must have arrived before the server stops; otherwise the list expected for session 0
  // at the end would depend on timing.
  ASSERT_TRUE(kavo::test::eventually([&] { return audio_frames(0) == 5; }));
  outage();
  speak(5);  // the key is still held
  restore();
  speak(3);
  ASSERT_TRUE(call("stop_mic").result);
  const auto commit = control("turn.commit");
  ASSERT_FALSE(commit.result);
  EXPECT_EQ(commit.result.error(), "ws error: send failed: turn audio lost");

  // The next turn goes through whole on the new connection.
  ASSERT_TRUE(control("turn.start").result);
  ASSERT_TRUE(call("start_mic").result);
  speak(2);
  ASSERT_TRUE(kavo::test::eventually([&] { return audio_frames(1) == 2; }));
  ASSERT_TRUE(call("stop_mic").result);
  ASSERT_TRUE(control("turn.commit").result);
  ASSERT_TRUE(kavo::test::eventually([&] { return received(1).size() == 4; }));
  // Compares the entire session, so a late chunk or commit of the cut turn would show up here as
  // an extra entry.
  EXPECT_EQ(received(1), (std::vector<std::string>{R"({"type":"turn.start"})", "audio", "audio",
                                                   R"({"type":"turn.commit"})"}));
  EXPECT_EQ(received(0), (std::vector<std::string>{R"({"type":"session.start"})", R"({"type":"turn.start"})", "audio",
                                                   "audio", "audio", "audio", "audio"}));
}

// Nothing was sent before the loss, so the turn has no gap and can wait in the queue: turn.start,
// ten chunks and the commit make twelve messages. stop_mic must let the pump pass on the chunks it
// already has, or the commit would overtake them.
TEST_F(CloudOutage, ATurnSpokenDuringTheOutageGoesOutWholeOnTheNextConnectionWithItsCommitLast) {
  outage();
  ASSERT_TRUE(control("turn.start").result);
  ASSERT_TRUE(call("start_mic").result);
  speak(10);
  ASSERT_TRUE(call("stop_mic").result);
  ASSERT_TRUE(control("turn.commit").result);
  restore();
  ASSERT_TRUE(kavo::test::eventually([&] { return received(1).size() == 12; }));
  auto expected = std::vector<std::string>(12, "audio");
  expected.front() = R"({"type":"turn.start"})";
  expected.back() = R"({"type":"turn.commit"})";
  EXPECT_EQ(received(1), expected);
}

// More audio than the outbound queue holds: the pump stalls, the stop ends it, and neither
// that audio nor the refused commit reaches the next connection.
TEST_F(CloudOutage, AStopThatFindsThePumpStalledEndsItSoNoAudioFollowsTheCommit) {
  outage();
  ASSERT_TRUE(control("turn.start").result);
  ASSERT_TRUE(call("start_mic").result);
  speak(100);
  ASSERT_TRUE(call("stop_mic").result);
  const auto commit = control("turn.commit");
  ASSERT_FALSE(commit.result);
  EXPECT_EQ(commit.result.error(), "ws error: send failed: turn audio lost");
  // The queue is still full, so this message waits instead of failing, and it is started without
  // waiting for the answer. Calling it directly would block before restore() could make room.
  auto after = driver->start("send_ws_control", Json{{"json", R"({"type":"after"})"}});  // waits for room
  restore();
  EXPECT_TRUE(driver->wait(after).result);
  ASSERT_TRUE(kavo::test::eventually([&] { return received(1).size() == 2; }));
  // Even the chunks that had found a place in the queue are left out, while turn.start and the
  // later message go through.
  EXPECT_EQ(received(1), (std::vector<std::string>{R"({"type":"turn.start"})", R"({"type":"after"})"}));
}

// A turn whose model slot holds a model of the fake engine.
class LoadedTurn : public TurnCommands {
protected:
  std::shared_ptr<kavo::test::FakeSpeechEngine> fake = std::make_shared<kavo::test::FakeSpeechEngine>();
  // Set in the constructor because SetUp reads `engine` when it builds the model slot.
  LoadedTurn() { engine = fake; }
  void SetUp() override {
    TurnCommands::SetUp();
    // The slot is filled under its lock, and the guard ends with this function. A guard kept in
    // the fixture would shut the partial loop out of the model.
    auto guard = whisper->lock.try_lock();
    ASSERT_TRUE(guard);
    whisper->fill(std::make_shared<kavo::test::FakeModel>(speech_models::WhisperModelId::Tiny));
  }
};

TEST_F(LoadedTurn, PartialPassesTranscribeFromHalfASecondAndEndWithTheStop) {
  add_mic();
  set_mode(settings::SttMode::Local);
  // The callback holds references to both counters and runs while the test body reads them, hence
  // the atomics. stop_mic ends the loop before they go out of scope.
  std::atomic<int> passes{0};
  std::atomic<std::size_t> least_size{SIZE_MAX};
  fake->answer_with([&](std::span<const float> samples, const std::optional<std::string>& language) {
    least_size = std::min(least_size.load(), samples.size());
    EXPECT_FALSE(language.has_value());  // none stored
    speech_models::TranscriptionResult r;
    // The first pass gives an empty text, which must not be emitted, so the first event can only
    // come from a later pass.
    r.text = ++passes == 1 ? "" : "hello";
    return r;
  });
  ASSERT_TRUE(call("start_mic").result);
  {
    // Under half a second: no pass transcribes.
    auto guard = pipeline->live_buffer->lock.try_lock();
    ASSERT_TRUE(guard);
    // One sample short of the limit, so the loop has audio but may not transcribe it yet.
    pipeline->live_buffer->samples.assign(kPartialMinSamples - 1, 0.1f);
  }
  ASSERT_TRUE(kavo::test::eventually([&] {
    auto guard = pipeline->live_buffer->lock.try_lock();
    // Adds one sample per poll until the first pass has run, so the buffer creeps over the limit.
    // A pass that began too early would then show in least_size.
    if (guard && passes == 0) pipeline->live_buffer->samples.push_back(0.1f);
    return !app.events_named("kavo://partial-transcript").empty();
  }));
  EXPECT_GE(least_size.load(), kPartialMinSamples);  // never under half a second
  ASSERT_TRUE(call("stop_mic").result);
  const int after_stop = passes.load();
  auto texts = app.events_named("kavo://partial-transcript");
  ASSERT_FALSE(texts.empty());  // the empty first result emitted nothing
  EXPECT_EQ(texts[0].payload.dump(), R"({"text":"hello"})");
  // At least the first pass emitted nothing, so there is at most one event fewer than there were
  // passes.
  EXPECT_LE(static_cast<int>(texts.size()), after_stop - 1);
  EXPECT_FALSE(partial->loop.has_value());
}

class PreRollCommands : public TurnCommands {};

// start_pre_roll answers with success even without a device; the failure is told only by the
// event. With a microphone added the same call works, and a further start with another id leaves
// the running stream alone, so the count stays at 1.
TEST_F(PreRollCommands, FailedStartReportsAndALaterStartTriesAgain) {
  ASSERT_TRUE(call("snapshot_pre_roll_on_press").result);
  ASSERT_TRUE(pipeline->pre_roll_snapshot.has_value());
  EXPECT_TRUE(pipeline->pre_roll_snapshot->empty());  // never ran: an empty list, not none

  EXPECT_TRUE(call("start_pre_roll").result);
  EXPECT_EQ(app.events_named("kavo://pre-roll-error").at(0).payload.dump(),
            R"({"code":"pre_roll_start_failed","message":"no input device available"})");
  add_mic();
  EXPECT_TRUE(call("start_pre_roll").result);
  EXPECT_TRUE(call("start_pre_roll", {{"deviceId", "Other::0"}}).result);
  EXPECT_EQ(streams(), 1u);

  // A constant signal keeps its value when the two channels are mixed and the rate is reduced, so
  // the snapshot can be compared with 160 samples of exactly 0.25.
  ASSERT_TRUE(mic->streams().back()->deliver(std::vector<float>(960, 0.25f)));
  ASSERT_TRUE(kavo::test::eventually([&] {
    auto guard = pipeline->pre_roll_ring->lock.try_lock();
    return guard && pipeline->pre_roll_ring->buffer.filled() == 160;
  }));
  EXPECT_TRUE(call("stop_pre_roll").result);
  EXPECT_TRUE(call("stop_pre_roll").result);
  ASSERT_TRUE(call("snapshot_pre_roll_on_press").result);
  EXPECT_EQ(*pipeline->pre_roll_snapshot, std::vector<float>(160, 0.25f));  // a stopped pre-roll keeps its samples
}

// The pre-roll task survives the failure of its stream and opens a second one without a command.
// The count of 2 includes the failed stream, so a later start that opened another would make it 3.
TEST_F(PreRollCommands, APreRollWhoseDeviceWentAwayOpensItAgainByItself) {
  add_mic();
  EXPECT_TRUE(call("start_pre_roll").result);
  mic->streams().back()->fail("device unplugged");
  ASSERT_TRUE(kavo::test::eventually([&] { return streams() == 2; }, std::chrono::seconds(5)));
  EXPECT_FALSE(pipeline->pre_roll_task->is_finished());
  EXPECT_TRUE(call("start_pre_roll").result);  // still running: nothing more is opened
  EXPECT_EQ(streams(), 2u);
  EXPECT_TRUE(call("stop_pre_roll").result);
  EXPECT_TRUE(kavo::test::eventually([&] { return mic->streams().back()->dropped(); }));
}

// A lost device is reported while the turn is still open, and stop_mic must still succeed
// afterwards so that the turn can be ended as usual.
TEST_F(TurnCommands, ALiveStreamThatEndsWithoutAStopTellsTheTurn) {
  add_mic();
  set_mode(settings::SttMode::Local);
  ASSERT_TRUE(call("start_mic").result);
  mic->streams().back()->fail("device unplugged");
  ASSERT_TRUE(kavo::test::eventually([&] { return !app.events_named("kavo://audio-error").empty(); }));
  EXPECT_EQ(app.events_named("kavo://audio-error").at(0).payload.dump(),
            R"({"code":"device_error","message":"audio host error: device unplugged"})");
  ASSERT_TRUE(call("stop_mic").result);
  // A stop is no loss.
  app.clear_events();
  ASSERT_TRUE(call("start_mic").result);
  ASSERT_TRUE(call("stop_mic").result);
  // The event list is checked only after the stream has been dropped. Checked earlier, an error
  // sent while the stream closes could be missed.
  ASSERT_TRUE(kavo::test::eventually([&] { return mic->streams().back()->dropped(); }));
  EXPECT_TRUE(app.events_named("kavo://audio-error").empty());
}

}  // namespace
}  // namespace kavo::voice_pipeline::test
