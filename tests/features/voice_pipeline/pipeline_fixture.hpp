// The pipeline's managed state on a fake app, driven through the real command table.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "features/settings/stt_config.hpp"
#include "features/speech_models/speech_models.hpp"
#include "features/voice_pipeline/local_stt_cancel.hpp"
#include "features/voice_pipeline/partial_transcripts.hpp"
#include "features/voice_pipeline/pipeline_state.hpp"
#include "platform/fake/fake_app.hpp"
#include "platform/fake/fake_audio_host.hpp"
#include "support/command_call.hpp"
#include "support/temp_dir.hpp"

namespace kavo::voice_pipeline::test {

using platform::fake::FakeApp;

// Millisecond delays keep the reconnects of an outage test short. The credential wait stays at 5 s
// because a test has to send other commands while a start is still waiting.
inline ws_client::WsTimings quick_ws_timings() {
  ws_client::WsTimings t;
  t.reconnect_delay = std::chrono::milliseconds(20);
  t.max_reconnect_delay = std::chrono::milliseconds(160);
  t.credential_wait = std::chrono::seconds(5);
  t.connect_deadline = std::chrono::seconds(3);
  return t;
}

// Builds the state by hand and registers it with the app, then sends commands by name. Members are
// built in the order written, so `dir` must stay ahead of `app`, which takes its path.
class PipelineFixture : public ::testing::Test {
protected:
  kavo::test::TempDir dir;
  FakeApp app{{"main"}, dir.path()};
  kavo::test::FakeServices fakes;
  std::shared_ptr<ws_client::WsCredentialStore> credentials = std::make_shared<ws_client::WsCredentialStore>();
  std::shared_ptr<PipelineState> pipeline;
  std::shared_ptr<PartialTranscriptState> partial = std::make_shared<PartialTranscriptState>();
  // The engine behind `whisper`; a fixture may set another before SetUp.
  std::shared_ptr<speech_models::LocalSpeechEngine> engine = speech_models::disabled_speech_engine();
  std::shared_ptr<speech_models::WhisperState> whisper;
  std::unique_ptr<kavo::test::CommandDriver> driver;

  void SetUp() override {
    // The driver comes first because PipelineState takes an executor from its runtime.
    driver = std::make_unique<kavo::test::CommandDriver>(app, fakes);
    whisper = std::make_shared<speech_models::WhisperState>(engine);
    pipeline = std::make_shared<PipelineState>(
        app, credentials, quick_ws_timings(),
        PipelineAudio{fakes.audio, audio::new_capture_holder(), driver->runtime().blocking_executor()});
    // The app gets the same shared pointers the fixture keeps, so a test can set up state before a
    // command and inspect it afterwards.
    app.states().manage(credentials);
    app.states().manage(pipeline);
    app.states().manage(whisper);
    app.states().manage(partial);
    app.states().manage(std::make_shared<LocalSttCancelFlag>());
  }
  // Members of derived fixtures are destroyed before this class's own, so a driver left to the
  // destructor would outlive them.
  void TearDown() override { driver.reset(); }

  // Also clears a stored language. A failed ASSERT leaves only this helper, not the test that
  // called it.
  void set_mode(settings::SttMode mode) {
    ASSERT_TRUE(settings::save_stt_config(dir.path(), settings::SttConfig{mode, std::nullopt}));
  }
  std::vector<std::string> event_names() const {
    std::vector<std::string> names;
    for (const auto& e : app.events()) names.push_back(e.event);
    return names;
  }
  kavo::test::Answer call(std::string name, util::Json body = util::Json::object()) {
    return driver->call(std::move(name), std::move(body));
  }
};

}  // namespace kavo::voice_pipeline::test
