// transcribe_local_only through the real table: the order of its checks with this build's
// engine, and what a loaded engine is handed.
#include "features/voice_pipeline/local_only_transcription.hpp"

#include <gtest/gtest.h>

#include "features/speech_models/fake_speech_engine.hpp"
#include "local_stt_cases.hpp"
#include "pipeline_fixture.hpp"
#include "support/eventually.hpp"

namespace kavo::voice_pipeline::test {
namespace {

using speech_models::WhisperModelId;
using util::Json;
using kavo::test::kDisabled;
using kavo::test::kResult;
using kavo::test::tone;


// Works with the disabled engine that the base fixture installs, so a call that gets past the
// audio and file checks still fails at the load. Tests that need a load to succeed use the derived
// fixture further down.
class LocalOnly : public PipelineFixture {
protected:
  // Replaces whatever the live buffer held and runs the command to its answer. The swap takes no
  // lock, so call it only when nothing else is using the samples.
  platform::shell::CommandResult transcribe(std::vector<float> live, Json body = Json::object()) {
    pipeline->live_buffer->samples = std::move(live);
    return call("transcribe_local_only", std::move(body)).result;
  }
  // By the time a command has answered it must have released the buffer, so a failed try_lock is
  // recorded as a test failure rather than waited out.
  std::vector<float> live() {
    auto guard = pipeline->live_buffer->lock.try_lock();
    EXPECT_TRUE(guard);
    return pipeline->live_buffer->samples;
  }
  // False also covers a slot that is locked at this moment, so EXPECT_FALSE(loaded()) alone does
  // not prove that the slot is empty.
  bool loaded() {
    auto guard = whisper->lock.try_lock();
    return guard && whisper->loaded;
  }
  // The fake machine (8 GiB, en-US) recommends small.en.
  void put_model_file() const { dir.write("models/ggml-small.en.bin", "ggml"); }
};

TEST_F(LocalOnly, ChecksAudioThenModelFileThenLoadsWithThisBuildsEngine) {
  struct Case {
    std::string name;
    std::size_t samples;
    bool model_file;
    std::string answer;
    std::vector<std::string> payloads;  // of kavo://backend-error
  };
  // The rows pin the order of the checks. 1599 samples fail even with the model file present, so
  // audio is checked first; 1600, which is 0.1 s at 16 kHz, is the shortest length that gets
  // through. With no samples and no file the audio error wins. In the last row the load itself
  // fails, and that is told only in the answer, with no event.
  const std::vector<Case> cases = {
      {"1599 samples", 1599, true, "no_local_audio_captured",
       {R"({"code":"no_local_audio_captured","message":"No audio captured from selected input. Verify mic and Audio Diagnostics."})"}},
      {"no samples", 0, false, "no_local_audio_captured",
       {R"({"code":"no_local_audio_captured","message":"No audio captured from selected input. Verify mic and Audio Diagnostics."})"}},
      {"1600 samples, no model file", 1600, false, "local_stt_model_not_loaded",
       {R"({"code":"local_stt_model_not_loaded","message":"Whisper model file missing. Open warmup screen to download."})"}},
      {"1600 samples and the file", 1600, true, "local_stt_model_not_loaded: " + std::string(kDisabled), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The directory outlives a row, so a model file from an earlier case would make the "no model
    // file" row pass the file check.
    std::filesystem::remove_all(dir.path() / "models");
    if (c.model_file) put_model_file();
    app.clear_events();
    EXPECT_EQ(kavo::test::fail_text(transcribe(tone(c.samples, 0.1f))), c.answer);
    std::vector<std::string> payloads;
    for (const auto& e : app.events()) {
      EXPECT_EQ(e.event, "kavo://backend-error");
      payloads.push_back(e.payload.dump());
    }
    EXPECT_EQ(payloads, c.payloads);
    EXPECT_TRUE(live().empty());  // the samples are gone whatever the outcome
    EXPECT_FALSE(loaded());
  }
}

// The first call fails at the load but has already taken its 4000 samples. The second therefore
// stops at the audio check, even though the model file is still there, and nothing is transcribed
// twice.
TEST_F(LocalOnly, ASecondCallFindsTheBufferEmpty) {
  put_model_file();
  EXPECT_EQ(kavo::test::fail_text(transcribe(tone(4000, 0.1f))), "local_stt_model_not_loaded: " + std::string(kDisabled));
  app.clear_events();
  EXPECT_EQ(kavo::test::fail_text(call("transcribe_local_only").result), "no_local_audio_captured");
  EXPECT_EQ(event_names(), std::vector<std::string>{"kavo://backend-error"});
}

// Arguments are parsed before anything is touched: a number as the language leaves both the 2000
// samples and the running partial loop as they were. A null language counts as not given, so the
// second call goes on, stops the loop and fails only at the missing model file.
TEST_F(LocalOnly, AMistypedLanguageIsRefusedBeforeAnyStep) {
  auto loop = spawn_partial_transcript_loop(driver->runtime().executor(), pipeline, whisper, std::nullopt);
  partial->loop = std::move(loop);
  auto answer = transcribe(tone(2000, 0.1f), {{"language", 7}});
  // rfind with position 0 can match only at the start, so this is a prefix test; the rest of the
  // parser's message is left open.
  EXPECT_EQ(kavo::test::fail_text(answer).rfind("invalid args `language` for command `transcribe_local_only`", 0), 0u)
      << kavo::test::fail_text(answer);
  EXPECT_EQ(live().size(), 2000u);
  {
    auto guard = partial->lock.try_lock();
    ASSERT_TRUE(guard);
    EXPECT_TRUE(partial->loop.has_value());  // still running
  }
  // A good call stops it first.
  EXPECT_EQ(kavo::test::fail_text(transcribe(tone(2000, 0.1f), {{"language", nullptr}})), "local_stt_model_not_loaded");
  // The guard of the inner block above is gone by now. Had it lived on through the second call,
  // that call could not have taken the lock to stop the loop.
  auto guard = partial->lock.try_lock();
  ASSERT_TRUE(guard);
  EXPECT_FALSE(partial->loop.has_value());
}

class LocalOnlyWithFakeEngine : public LocalOnly {
protected:
  std::shared_ptr<kavo::test::FakeSpeechEngine> fake = std::make_shared<kavo::test::FakeSpeechEngine>();
  // SetUp builds the WhisperState from `engine`, and it runs after the constructors, so the fake
  // has to be put in place here. An assignment in a test body would come too late.
  LocalOnlyWithFakeEngine() { engine = fake; }
};

// The input is 3200 zeros and 1600 samples of peak 0.25. The gain is 2.0, so the engine must get
// all 4800 samples with the tone at 0.5. Doubling is exact in floating point, which is why the
// vectors can be compared for equality. The later tone of peak 0.8 gets gain 1.0, and its float
// value prints as 0.800000011920929.
TEST_F(LocalOnlyWithFakeEngine, LoadsTheConfiguredModelOnceThenNormalisesAndTranscribesEverySample) {
  put_model_file();
  // Leading silence is kept: there is no trim here.
  std::vector<float> input(3200, 0.0f);
  const auto voice = tone(1600, 0.25f);
  input.insert(input.end(), voice.begin(), voice.end());
  EXPECT_EQ(kavo::test::fail_text(transcribe(input)), "<ok: " + kResult + ">");
  ASSERT_EQ(fake->loads().size(), 1u);
  EXPECT_EQ(fake->loads()[0].path, dir.path() / "models" / "ggml-small.en.bin");
  EXPECT_TRUE(loaded());
  EXPECT_EQ(event_names(), std::vector<std::string>{"kavo://local-stt-normalize"});
  EXPECT_EQ(app.events()[0].payload.dump(), R"({"gain_applied":2.0,"input_peak":0.25})");
  std::vector<float> doubled(3200, 0.0f);
  const auto loud = tone(1600, 0.5f);
  doubled.insert(doubled.end(), loud.begin(), loud.end());
  EXPECT_EQ(fake->transcriptions().at(0).samples, doubled);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "debug"));  // no debug WAVs here

  // Loaded: the file is not looked for again.
  std::filesystem::remove_all(dir.path() / "models");
  EXPECT_TRUE(transcribe(tone(1600, 0.8f)));
  EXPECT_EQ(fake->loads().size(), 1u);
  EXPECT_EQ(app.events().back().payload.dump(), R"({"gain_applied":1.0,"input_peak":0.800000011920929})");
}

// Each row saves its own settings first, so the stored language of the row before does not carry
// over. An expected nullopt means that the engine is given no language at all, which differs from
// the empty string of the "stays empty" row.
TEST_F(LocalOnlyWithFakeEngine, LanguageHandedToTheEngine) {
  put_model_file();
  for (const auto& c : kavo::test::language_cases()) {
    ASSERT_TRUE(settings::save_stt_config(dir.path(), settings::SttConfig{settings::SttMode::Local, c.stored}));
    Json body = Json::object();
    if (c.argument) body["language"] = *c.argument;
    EXPECT_TRUE(transcribe(tone(c.samples, 0.25f), body)) << c.name;
    EXPECT_EQ(fake->transcriptions().back().language, c.expected) << c.name;
  }
}

// A load that returns an error and one that throws both end as an answer with the same prefix. The
// slot stays empty after the first failure, so the second call tries to load again and meets the
// exception. Neither failure emits an event.
TEST_F(LocalOnlyWithFakeEngine, AFailedOrCrashedLoadCarriesItsText) {
  put_model_file();
  fake->fail_loads(speech_models::WhisperError::load_failed("bad magic"));
  EXPECT_EQ(kavo::test::fail_text(transcribe(tone(1600, 0.25f))),
            "local_stt_model_not_loaded: failed to load whisper context: bad magic");
  fake->throw_on_load();
  EXPECT_EQ(kavo::test::fail_text(transcribe(tone(1600, 0.25f))),
            "local_stt_model_not_loaded: task panicked: engine crashed");
  EXPECT_TRUE(app.events().empty());
  EXPECT_FALSE(loaded());
}

// Holds the slot from the test so that the command must wait for it. The drained buffer proves the
// command has got that far; only then do the missing answer and the empty load list mean that it
// is waiting, not that it has yet to begin.
TEST_F(LocalOnlyWithFakeEngine, TheLoadHoldsTheModelSlotSoOtherUsersWait) {
  put_model_file();
  auto held = whisper->lock.try_lock();
  ASSERT_TRUE(held);
  pipeline->live_buffer->samples = tone(1600, 0.25f);
  auto pending = driver->start("transcribe_local_only");
  // The samples are taken before the slot is awaited.
  ASSERT_TRUE(kavo::test::eventually([&] {
    auto guard = pipeline->live_buffer->lock.try_lock();
    return guard && pipeline->live_buffer->samples.empty();
  }));
  EXPECT_FALSE(pending.answered());
  EXPECT_TRUE(fake->loads().empty());
  // Releasing the slot lets the waiting command go on to its single load. Waiting for the answer
  // before this would never end.
  held->unlock();
  EXPECT_TRUE(driver->wait(pending).result);
  EXPECT_EQ(fake->loads().size(), 1u);
}

}  // namespace
}  // namespace kavo::voice_pipeline::test
