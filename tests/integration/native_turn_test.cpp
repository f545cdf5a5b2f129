// One cloud push-to-talk turn over the whole native road: the real command table and
// dispatcher, a private PulseAudio daemon feeding a known signal, and a loopback
// WebSocket backend.
#include <gtest/gtest.h>

#include <numbers>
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
#include "util/json.hpp"

namespace kavo {
namespace {

using namespace std::chrono_literals;
using platform::fake::FakeApp;
using util::Json;
using ws_client::test::ReceivedFrame;

constexpr double kHz = 440;
constexpr double kLeftAmplitude = 0.5;  // right channel silent: the mono mix is half of it

ws_client::WsTimings turn_timings() {
  ws_client::WsTimings t;
  t.reconnect_delay = 20ms;
  t.max_reconnect_delay = 160ms;
  t.credential_wait = 100ms;
  t.connect_deadline = 3s;
  return t;
}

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

  void SetUp() override {
    ASSERT_TRUE(daemon.ready());
    daemon.feed_sine(daemon.dir() / "mic0.fifo", kHz, kLeftAmplitude);
    auto credentials = std::make_shared<ws_client::WsCredentialStore>();
    app.states().manage(credentials);
    app.states().manage(std::make_shared<voice_pipeline::PipelineState>(
        app, credentials, turn_timings(),
        voice_pipeline::PipelineAudio{host, audio::new_capture_holder(), rt.blocking_executor()}));
    app.states().manage(std::make_shared<speech_models::WhisperState>());
    app.states().manage(std::make_shared<voice_pipeline::PartialTranscriptState>());
    app.states().manage(std::make_shared<voice_pipeline::LocalSttCancelFlag>());
  }
  void TearDown() override { rt.stop(); }

  test::Answer call(std::string name, Json args = Json::object()) {
    test::Call c(std::move(name), std::move(args));
    EXPECT_TRUE(dispatcher.dispatch(app, c.call));
    return c.wait(&app);
  }
  std::vector<ReceivedFrame> binaries(int session) const {
    std::vector<ReceivedFrame> out;
    for (const auto& f : server.frames())
      if (f.kind == ReceivedFrame::Kind::Binary && f.session == session) out.push_back(f);
    return out;
  }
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
      EXPECT_EQ(d.substr(0, 4), std::string("\0\0\0\1", 4));
      EXPECT_EQ(d.size() % 2, 0u);
      if (k < 20) continue;
      for (std::size_t i = 4; i + 1 < d.size(); i += 2)
        out.push_back(static_cast<std::int16_t>(static_cast<std::uint8_t>(d[i]) | (static_cast<std::uint8_t>(d[i + 1]) << 8)));
    }
    return out;
  }
  void expect_known_signal(const std::vector<ReceivedFrame>& frames) {
    const auto facts = test::signal_facts(samples_of(frames), 16000);
    EXPECT_NEAR(facts.hz, kHz, 5);
    EXPECT_NEAR(facts.rms, kLeftAmplitude / 2 / std::numbers::sqrt2, 0.01);
  }
};

TEST_F(NativeTurn, CloudTurnCarriesTheMicrophoneToTheBackendAndTheAnswerBack) {
  ASSERT_TRUE(call("set_ws_url", {{"url", server.url()}, {"sessionId", "s-1"}, {"expiresAtMs", 1}}).result);
  auto started = call("start_mic", {{"deviceId", "Mic::0"}});
  ASSERT_TRUE(started.result) << test::fail_text(started.result);
  EXPECT_EQ(app.events_named("kavo://pipeline-meta").at(0).payload["resolved_input"], "Mic");
  ASSERT_TRUE(test::eventually([&] { return binaries(0).size() >= 120; }, 20s));
  expect_known_signal(binaries(0));

  ASSERT_TRUE(server.send_text(R"({"type":"turn.ack","b":1})"));
  ASSERT_TRUE(server.send_binary(std::string("\0\0\0\2abc", 7)));
  ASSERT_TRUE(test::eventually([&] { return !app.events_named("kavo://tts-chunk").empty(); }));
  EXPECT_EQ(app.events_named("kavo://ws-control").at(0).payload, R"({"b":1,"type":"turn.ack"})");
  EXPECT_EQ(app.events_named("kavo://tts-chunk").at(0).payload, "YWJj");
  EXPECT_FALSE(app.events_named("kavo://audio-level").empty());

  ASSERT_TRUE(call("stop_mic").result);
  ASSERT_TRUE(call("send_ws_control", {{"json", R"({"type":"turn.commit"})"}}).result);
  ASSERT_TRUE(test::eventually([&] { return texts() == std::vector<std::string>{R"({"type":"turn.commit"})"}; }));
  const auto after_commit = binaries(0).size();
  EXPECT_EQ(server.frames().back().kind, ReceivedFrame::Kind::Text);  // no audio after the commit
  EXPECT_EQ(binaries(0).size(), after_commit);
  EXPECT_TRUE(call("start_mic", {{"deviceId", "Mic::0"}}).result);  // the next press is not refused
  EXPECT_TRUE(call("stop_mic").result);
}

TEST_F(NativeTurn, ABackendDroppedMidTurnGetsTheRestOfTheTurnOnTheNextSession) {
  ASSERT_TRUE(call("set_ws_url", {{"url", server.url()}, {"sessionId", "s-1"}, {"expiresAtMs", 1}}).result);
  ASSERT_TRUE(call("start_mic", {{"deviceId", "Mic::0"}}).result);
  ASSERT_TRUE(test::eventually([&] { return binaries(0).size() >= 30; }, 20s));

  server.drop_connections();
  ASSERT_TRUE(test::eventually([&] { return binaries(1).size() >= 120; }, 20s));
  expect_known_signal(binaries(1));
  EXPECT_FALSE(app.events_named("kavo://ws-credentials-needed").empty());

  ASSERT_TRUE(call("stop_mic").result);
  ASSERT_TRUE(call("send_ws_control", {{"json", R"({"type":"turn.commit"})"}}).result);
  ASSERT_TRUE(test::eventually([&] {
    const auto frames = server.frames();
    return !frames.empty() && frames.back().kind == ReceivedFrame::Kind::Text && frames.back().session == 1 &&
           frames.back().data == R"({"type":"turn.commit"})";
  }));
}

}  // namespace
}  // namespace kavo
