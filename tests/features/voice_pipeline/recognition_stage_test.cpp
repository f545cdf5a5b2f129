// The recognition stage of a local commit: language, model choice and load, input
// statistics, debug WAVs and normalisation, driven through commit_local_stt.
#include "features/voice_pipeline/recognition_stage.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "features/speech_models/fake_speech_engine.hpp"
#include "local_stt_cases.hpp"
#include "pipeline_fixture.hpp"
#include "support/eventually.hpp"
#include "support/stderr_capture.hpp"
#include "util/wav.hpp"

namespace kavo::voice_pipeline::test {
namespace {

using speech_models::WhisperModelId;
using util::Json;
using kavo::test::kDisabled;
using kavo::test::kResult;
using kavo::test::tone;

// NaN compares unequal to itself, even to another NaN, so a table can feed it in but could never
// match it in a result; the rows expect null there instead.
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

Json f32(float v) { return Json(static_cast<double>(v)); }

TEST(ResolveLanguage, ArgumentThenSettingsThenRussianAndAutoByLength) {
  using L = std::optional<std::string>;
  // An absent optional and an empty string are different inputs. An empty argument falls through
  // to the settings just as an absent one does, whereas an empty stored language counts as a
  // choice and is returned as it is.
  struct Case {
    std::string name;
    L argument;
    L stored;
    // Matters only when the chosen text is exactly "auto": true gives no language, false gives
    // "ru". The rows with another text return that text whatever the flag says.
    bool long_enough;
    // An absent value means no language is named, which leaves the engine to detect it.
    L expected;
  };
  const std::vector<Case> cases = {
      {"the argument wins", "en", "de", false, "en"},
      {"an empty argument takes the settings", "", "de", false, "de"},
      {"no argument takes the settings", std::nullopt, "fr", true, "fr"},
      {"an empty stored language is kept", std::nullopt, "", false, ""},
      {"nothing at all is Russian", std::nullopt, std::nullopt, true, "ru"},
      {"auto on a long take detects", "auto", std::nullopt, true, std::nullopt},
      {"auto on a short take is Russian", "auto", std::nullopt, false, "ru"},
      {"stored auto on a long take detects", std::nullopt, "auto", true, std::nullopt},
      {"only the exact text is auto", "Auto", std::nullopt, true, "Auto"},
      {"auto with a blank is a language", " auto", std::nullopt, true, " auto"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_language(c.argument, c.stored, c.long_enough), c.expected) << c.name;
}

TEST(InputStats, OnePassOverTheSamplesWithNonFiniteValuesNull) {
  struct Case {
    std::string name;
    std::vector<float> samples;
    // Kept as Json rather than float so that a row can expect null where the result is not finite.
    Json rms, peak, min, max, zero_ratio;
    // Ten equal buckets over -1 to 1, each 0.2 wide. A sample s falls in bucket (s + 1) * 5
    // rounded down: -0.5 gives 2, 0 gives 5, 0.25 gives 6 and 0.5 gives 7. A sample of 1 would
    // give 10 and is held to 9.
    std::vector<std::uint64_t> histogram;
  };
  const std::vector<Case> cases = {
      {"silence", {0.0f, 0.0f, 0.0f, 0.0f}, f32(0), f32(0), f32(0), f32(0), f32(1), {0, 0, 0, 0, 0, 4, 0, 0, 0, 0}},
      {"a square wave", {0.5f, -0.5f, 0.5f, -0.5f}, f32(0.5f), f32(0.5f), f32(-0.5f), f32(0.5f), f32(0),
       {0, 0, 2, 0, 0, 0, 0, 2, 0, 0}},
      {"full scale lands in the end buckets", {-1.0f, 1.0f}, f32(1), f32(1), f32(-1), f32(1), f32(0),
       {1, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
      {"beyond full scale is clamped into them", {-3.0f, 3.0f}, f32(3), f32(3), f32(-3), f32(3), f32(0),
       {1, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
      {"a tiny sample counts as zero", {0.000005f, 0.25f}, f32(std::sqrt((0.000005f * 0.000005f + 0.0625f) / 2)),
       f32(0.25f), f32(0.000005f), f32(0.25f), f32(0.5f), {0, 0, 0, 0, 0, 1, 1, 0, 0, 0}},
      {"NaN: no rms, bucket 0, skipped by the extremes", {kNan, 0.5f}, Json(nullptr), f32(0.5f), f32(0.5f), f32(0.5f),
       f32(0), {1, 0, 0, 0, 0, 0, 0, 1, 0, 0}},
      {"infinity: no rms, extremes 0", {kInf, -kInf}, Json(nullptr), Json(nullptr), f32(0), f32(0), f32(0),
       {1, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
  };
  for (const auto& c : cases) {
    // The statistics are checked through their payload form, so the change of non-finite values
    // into null is covered along with the arithmetic.
    const auto j = input_stats_payload(input_stats(c.samples));
    EXPECT_EQ(j["rms"], c.rms) << c.name;
    // Peak and the extremes part ways on infinity: the peak becomes null, while minimum and
    // maximum stay at 0 because no finite sample ever set them.
    EXPECT_EQ(j["peak"], c.peak) << c.name;
    EXPECT_EQ(j["min_sample"], c.min) << c.name;
    EXPECT_EQ(j["max_sample"], c.max) << c.name;
    EXPECT_EQ(j["zero_ratio"], c.zero_ratio) << c.name;
    EXPECT_EQ(j["histogram"].get<std::vector<std::uint64_t>>(), c.histogram) << c.name;
  }
}

// Commits that get past the tap and length checks: a hold of 300 ms, no pre-roll.
class RecognitionStage : public PipelineFixture {
protected:
  // Null until use_fake_engine runs, so tests on this build's own engine must not touch it.
  // Afterwards it is the same object as `engine`, which lets a test arrange failures and read what
  // the stage asked for.
  std::shared_ptr<kavo::test::FakeSpeechEngine> fake;

  // The fake engine behind the state (unloaded) instead of this build's.
  void use_fake_engine() {
    fake = std::make_shared<kavo::test::FakeSpeechEngine>();
    engine = fake;
  }
  // Puts a model straight into the slot, so a commit needs no file and makes no load. The guard is
  // released on return; a commit made while it was still held would wait for it.
  void fill_model() {
    auto guard = whisper->lock.try_lock();
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(guard);
    whisper->fill(std::make_shared<kavo::test::FakeModel>(WhisperModelId::Tiny));
  }
  // Also false when someone else holds the lock, so a false answer means an empty slot only once
  // the commit has finished.
  bool loaded() {
    auto guard = whisper->lock.try_lock();
    return guard && whisper->loaded;
  }
  // Replaces whatever the live buffer held and sets both timestamps over any in the body, so
  // callers pass only the fields their case is about.
  platform::shell::CommandResult commit(std::vector<float> live, util::Json body = util::Json::object()) {
    pipeline->live_buffer->samples = std::move(live);
    body["hotkeyPressTs"] = 1000;
    body["hotkeyReleaseTs"] = 1300;
    return call("commit_local_stt", std::move(body)).result;
  }
  std::filesystem::path models() const { return dir.path() / "models"; }
  std::vector<std::string> stage_events() const {  // the names after the capture diagnostics
    auto names = event_names();
    // Drops the diagnostics event only from the front. One that came later would stay in the list
    // and fail the exact comparisons. Positions here are therefore one lower than in app.events().
    if (!names.empty() && names[0] == "kavo://capture-diagnostics") names.erase(names.begin());
    return names;
  }
};

class RecognitionWithThisBuildsEngine : public RecognitionStage {};

TEST_F(RecognitionWithThisBuildsEngine, NoModelFileEndsAtTheCheckAndAPresentOneAtTheLoad) {
  struct Case {
    std::string name;
    std::vector<std::string> model_files;  // under models/
    std::string message;
  };
  // The fake machine has 8 GiB and en-US: small.en is recommended.
  const std::vector<Case> cases = {
      {"no file", {}, "Whisper model file missing. Open warmup screen to download."},
      {"another model's file", {"ggml-base.bin"}, "Whisper model file missing. Open warmup screen to download."},
      {"the recommended file", {"ggml-small.en.bin"}, "Failed to load local whisper model: " + std::string(kDisabled)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts without model files; otherwise a file written by an earlier row could
    // satisfy the check in a later one.
    std::filesystem::remove_all(models());
    for (const auto& name : c.model_files) dir.write("models/" + name, "ggml");
    app.clear_events();
    auto answer = commit(tone(3200, 0.25f));
    EXPECT_EQ(kavo::test::fail_text(answer), "local_stt_model_not_loaded");
    // The error is the only stage event: the model is settled before any input statistics are
    // reported.
    ASSERT_EQ(stage_events(), std::vector<std::string>{"kavo://backend-error"});
    EXPECT_EQ(app.events().back().payload.dump(),
              Json({{"code", "local_stt_model_not_loaded"}, {"message", c.message}}).dump());
    EXPECT_FALSE(loaded());
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "debug"));  // no WAVs
}

class RecognitionWithFakeEngine : public RecognitionStage {
protected:
  // Runs in the constructor, which GoogleTest completes before SetUp and the test body, so the
  // engine is already swapped when a test begins.
  RecognitionWithFakeEngine() { use_fake_engine(); }
};

TEST_F(RecognitionWithFakeEngine, TheConfiguredModelsFileIsLoadedOnceAndAFolderPasses) {
  ASSERT_TRUE(speech_models::save_model_config(dir.path(), {WhisperModelId::BaseEn, false}));
  // The check before the load asks only whether the path exists, not what kind of entry it is, and
  // the fake engine accepts the path it is given.
  std::filesystem::create_directories(models() / "ggml-base.en.bin");  // a folder of that name
  EXPECT_EQ(kavo::test::fail_text(commit(tone(3200, 0.25f))), "<ok: " + kResult + ">");
  ASSERT_EQ(fake->loads().size(), 1u);
  EXPECT_EQ(fake->loads()[0].path, models() / "ggml-base.en.bin");
  EXPECT_EQ(fake->loads()[0].model, WhisperModelId::BaseEn);
  EXPECT_TRUE(loaded());
  // Loaded now: the next commit does not look for the file again.
  std::filesystem::remove_all(models());
  EXPECT_EQ(kavo::test::fail_text(commit(tone(3200, 0.25f))), "<ok: " + kResult + ">");
  EXPECT_EQ(fake->loads().size(), 1u);
}

TEST_F(RecognitionWithFakeEngine, AFailedOrCrashedLoadIsReportedAndLeavesTheSlotEmpty) {
  // The content does not matter to the fake engine. The file has to exist so that the commit gets
  // past the presence check and reaches the load.
  dir.write("models/ggml-small.en.bin", "truncated");
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"foreign file", [&] { fake->fail_loads(speech_models::WhisperError::load_failed("bad magic")); },
       "Failed to load local whisper model: failed to load whisper context: bad magic"},
      {"crash", [&] { fake->throw_on_load(); }, "Whisper model load task panicked: task panicked: engine crashed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    app.clear_events();
    EXPECT_EQ(kavo::test::fail_text(commit(tone(3200, 0.25f))), "local_stt_model_not_loaded");
    ASSERT_EQ(stage_events(), std::vector<std::string>{"kavo://backend-error"});
    EXPECT_EQ(app.events().back().payload["message"], c.message);
    // An empty slot is also what lets the next row reach the load at all: a filled one would skip
    // it, and the arranged failure would never show.
    EXPECT_FALSE(loaded());
  }
}

TEST_F(RecognitionWithFakeEngine, LanguageHandedToTheEngine) {
  fill_model();
  for (const auto& c : kavo::test::language_cases()) {
    ASSERT_TRUE(settings::save_stt_config(dir.path(), settings::SttConfig{settings::SttMode::Local, c.stored}));
    Json body = Json::object();
    // A case without an argument leaves the key out altogether, which keeps it apart from a case
    // that sends an empty string.
    if (c.argument) body["language"] = *c.argument;
    // One fake serves all the cases and its list keeps growing, so the count is taken first to
    // prove that this commit added exactly one transcription.
    const auto before = fake->transcriptions().size();
    EXPECT_TRUE(commit(tone(c.samples, 0.25f), body)) << c.name;
    const auto seen = fake->transcriptions();
    ASSERT_EQ(seen.size(), before + 1) << c.name;
    EXPECT_EQ(seen.back().language, c.expected) << c.name;
  }
}

TEST_F(RecognitionWithFakeEngine, LoadedSlotReportsWritesBothWavsAndNormalises) {
  fill_model();
  struct Case {
    std::string name;
    float peak;
    // The expected factor lifts a quiet peak to 0.5: 0.25 times 2. A peak of 0.8 is above that and
    // is not lowered, and 0.0005 would need a factor of 1000, so it is left alone.
    float gain;
  };
  const std::vector<Case> cases = {
      {"quiet is doubled", 0.25f, 2.0f},
      {"half is left", 0.5f, 1.0f},
      {"loud is left", 0.8f, 1.0f},
      {"near silence is not raised", 0.0005f, 1.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app.clear_events();
    const auto input = tone(1600, c.peak);
    EXPECT_EQ(kavo::test::fail_text(commit(input)), "<ok: " + kResult + ">");
    const auto wav_path = dir.path() / "debug" / "last-local-stt.wav";
    ASSERT_EQ(stage_events(), (std::vector<std::string>{"kavo://local-stt-input-stats", "kavo://local-stt-wav-saved",
                                                        "kavo://local-stt-normalize"}));
    // The full list still has the capture diagnostics at index 0, so the three stage events sit at
    // 1 to 3.
    const auto events = app.events();
    EXPECT_EQ(events[1].payload["samples_len"], 1600);
    EXPECT_EQ(events[1].payload["peak"], f32(c.peak));
    // The event carries the path of the raw recording only; the normalised file gets no event of
    // its own.
    EXPECT_EQ(events[2].payload, Json(wav_path.string()));
    EXPECT_EQ(events[3].payload.dump(), Json({{"gain_applied", f32(c.gain)}, {"input_peak", f32(c.peak)}}).dump());

    // The factors are 1 and 2, which scale a float without rounding, so the samples can be
    // compared for exact equality.
    const auto expected = tone(1600, c.peak * c.gain);
    EXPECT_EQ(fake->transcriptions().back().samples, expected);
    // This file holds the input before the gain and the other holds what the engine received. Both
    // names are fixed, so every case overwrites the files of the one before.
    EXPECT_EQ(kavo::test::read_bytes(wav_path), util::wav_f32_mono_bytes(input, 16000));
    EXPECT_EQ(kavo::test::read_bytes(dir.path() / "debug" / "last-local-stt-normalized.wav"),
              util::wav_f32_mono_bytes(expected, 16000));
  }
}

TEST_F(RecognitionWithFakeEngine, AFailedWavDumpCostsItsEventAndWritesALine) {
  fill_model();
  // A plain file under that name keeps the debug folder from being created, so neither WAV can be
  // written, yet the commit must still succeed.
  dir.write("debug", "a file where the folder should be");
  kavo::test::StderrCapture err;
  EXPECT_TRUE(commit(tone(1600, 0.25f)));
  const auto lines = err.lines();
  // One line in all, although two WAV files are lost.
  ASSERT_EQ(lines.size(), 1u);
  // Finding the text with rfind at position 0 is a prefix test; the rest of the line depends on
  // the system's own error text.
  EXPECT_EQ(lines[0].rfind("[commit_local_stt] wav dump failed: ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("(os error "), std::string::npos) << lines[0];
  EXPECT_EQ(stage_events(), (std::vector<std::string>{"kavo://local-stt-input-stats", "kavo://local-stt-normalize"}));
}

TEST_F(RecognitionWithFakeEngine, TheEnginesErrorIsTheAnswer) {
  fill_model();
  fake->fail_transcriptions(speech_models::WhisperError::transcription_failed("no speech"));
  // Unlike a failed load, which answers with a fixed code and puts the details in an event, a
  // failed transcription answers with the engine's own text.
  EXPECT_EQ(kavo::test::fail_text(commit(tone(1600, 0.25f))), "transcription failed: no speech");
}

TEST_F(RecognitionWithFakeEngine, TheStageWaitsForTheModelSlot) {
  fill_model();
  // Holding the slot from the test stands in for another user of the model and stops the commit at
  // a known point.
  auto held = whisper->lock.try_lock();
  ASSERT_TRUE(held);
  pipeline->live_buffer->samples = tone(1600, 0.25f);
  auto pending = driver->start("commit_local_stt", Json{{"hotkeyPressTs", 1000}, {"hotkeyReleaseTs", 1300}});
  // The diagnostics event proves that the commit is under way; without this wait, the two checks
  // below could pass simply because nothing had started.
  ASSERT_TRUE(kavo::test::eventually([&] { return !app.events_named("kavo://capture-diagnostics").empty(); }));
  EXPECT_FALSE(pending.answered());
  EXPECT_TRUE(app.events_named("kavo://local-stt-input-stats").empty());
  // Must come before the wait: the commit cannot finish while the slot is held, and `held` would
  // otherwise keep it until the test ends.
  held->unlock();
  EXPECT_TRUE(driver->wait(pending).result);
}

}  // namespace
}  // namespace kavo::voice_pipeline::test
