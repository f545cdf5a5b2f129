// What the engine boundary hands over: the result record's JSON and the peak normalisation.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "fake_speech_engine.hpp"
#include "features/speech_models/speech_models.hpp"
#include "util/json.hpp"

namespace kavo::speech_models {
namespace {

// NaN is not equal to itself, so expected values that contain it have to be checked with
// std::isnan.
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(TranscriptionResultJson, KeysInDeclaredOrderAndTheProbabilityInItsShortestSingleForm) {
  struct Case {
    std::string name;
    std::optional<float> no_speech_prob;
    std::string written;
  };
  // JSON has no NaN or infinity, so these are written as null just like an absent value. For the
  // others the shortest digits that identify the single are expected: 0.92 and not
  // 0.9200000166893005. Whole numbers keep their ".0".
  const std::vector<Case> cases = {
      {"absent", std::nullopt, "null"},
      {"nan", kNan, "null"},
      {"infinite", kInf, "null"},
      {"minus infinite", -kInf, "null"},
      {"0.92 stays 0.92", 0.92f, "0.92"},
      {"a third", 1.0f / 3.0f, "0.33333334"},
      {"zero", 0.0f, "0.0"},
      {"one", 1.0f, "1.0"},
      {"tiny", 1e-7f, "1e-07"},
      {"smallest", std::numeric_limits<float>::denorm_min(), "1e-45"},
  };
  for (const auto& c : cases) {
    TranscriptionResult r{"hej", 4, "sv", c.no_speech_prob, 321};
    EXPECT_EQ(transcription_result_json(r).dump(),
              R"({"text":"hej","segment_count":4,"language_detected":"sv","no_speech_prob":)" + c.written +
                  R"(,"latency_ms":321})")
        << c.name;
  }
}

TEST(TranscriptionResultJson, TheShortestFormReadsBackAsTheSameSingle) {
  // Includes the largest finite single and the smallest normal one, where a digit too few would
  // give a different value or overflow.
  for (const float v : {0.1f, 0.92f, 0.123456789f, 3.4028235e38f, 1.17549435e-38f, 0.5f}) {
    const auto j = shortest_f32_json(v);
    ASSERT_TRUE(j.is_number_float());
    // Reading goes through double, as a JSON reader would, and must still round to exactly the
    // same single.
    EXPECT_EQ(static_cast<float>(j.get<double>()), v);
  }
}

TEST(NormalizePeak, QuietAudioIsRaisedToHalfAndTheRestLeftAlone) {
  struct Case {
    std::string name;
    std::vector<float> samples;
    float peak;
    float gain;
    std::vector<float> out;
  };
  // The gain is 0.5 / peak, so a peak of 0.25 gives 2. It applies only to peaks above 0.001 and
  // below 0.5; both limits are themselves left alone. In the last case the gain is reported as
  // computed although the samples stay as they were.
  const std::vector<Case> cases = {
      {"peak 0.25 doubles", {-0.2f, 0.25f, 0.1f}, 0.25f, 2.0f, {-0.4f, 0.5f, 0.2f}},
      {"a negative peak counts", {-0.25f, 0.1f}, 0.25f, 2.0f, {-0.5f, 0.2f}},
      {"peak 0.5 is left", {0.5f, -0.3f}, 0.5f, 1.0f, {0.5f, -0.3f}},
      {"peak 0.8 is left", {0.8f, -0.3f}, 0.8f, 1.0f, {0.8f, -0.3f}},
      {"peak 0.001 is too quiet", {0.001f, -0.0005f}, 0.001f, 1.0f, {0.001f, -0.0005f}},
      {"peak 0.0005 is too quiet", {0.0005f}, 0.0005f, 1.0f, {0.0005f}},
      {"silence", {0.0f, 0.0f}, 0.0f, 1.0f, {0.0f, 0.0f}},
      {"nothing", {}, 0.0f, 1.0f, {}},
      {"nan is skipped by the peak", {kNan, 0.25f}, 0.25f, 2.0f, {kNan, 0.5f}},
      {"an infinite peak is left", {kInf, 0.1f}, kInf, 1.0f, {kInf, 0.1f}},
      {"a gain within epsilon of 1 is not applied", {0.49999997f}, 0.49999997f, 0.5f / 0.49999997f, {0.49999997f}},
  };
  for (const auto& c : cases) {
    const auto got = normalize_peak(c.samples);
    EXPECT_EQ(got.input_peak, c.peak) << c.name;
    EXPECT_EQ(got.gain, c.gain) << c.name;
    // Stops the test on a wrong size, because the loop below indexes both vectors.
    ASSERT_EQ(got.samples.size(), c.out.size()) << c.name;
    for (std::size_t i = 0; i < c.out.size(); ++i) {
      if (std::isnan(c.out[i])) {
        EXPECT_TRUE(std::isnan(got.samples[i])) << c.name;
      } else {
        // Exact equality is intended, also for samples that are not scaled; infinity compares
        // equal to itself.
        EXPECT_EQ(got.samples[i], c.out[i]) << c.name << " [" << i << "]";
      }
    }
  }
}

TEST(TranscribePartial, GivesTextOnlyWhenTheSlotIsFreeAndLoadedAndTheEngineAnswers) {
  struct Case {
    std::string name;
    bool loaded;
    bool held;
    bool engine_fails;
    std::optional<std::string> text;
  };
  const std::vector<Case> cases = {
      {"free and loaded", true, false, false, "hello there"},
      {"not loaded", false, false, false, std::nullopt},
      {"held elsewhere", true, true, false, std::nullopt},
      {"the engine fails", true, false, true, std::nullopt},
  };
  const std::vector<float> samples(8000, 0.1f);
  for (const auto& c : cases) {
    auto engine = std::make_shared<kavo::test::FakeSpeechEngine>();
    WhisperState whisper(engine);
    if (c.loaded) whisper.fill(std::make_shared<kavo::test::FakeModel>(WhisperModelId::Tiny));
    if (c.engine_fails) engine->fail_transcriptions(WhisperError::transcription_failed("x"));
    // The lock is held by the thread that makes the call, so transcribe_partial must give up at
    // once; if it waited, the test would never end. `held` is declared after `whisper` and so lets
    // go before the state is destroyed.
    auto held = c.held ? whisper.lock.try_lock() : std::nullopt;
    EXPECT_EQ(transcribe_partial(whisper, samples, "en"), c.text) << c.name;
    // Shows why there was no text: an empty or held slot never reaches the engine, while a failing
    // engine was asked once.
    EXPECT_EQ(engine->transcriptions().size(), c.loaded && !c.held ? 1u : 0u) << c.name;
  }
}

TEST(DisabledEngine, LoadsAndTranscribesNothing) {
  auto engine = disabled_speech_engine();
  const auto load = engine->load_model_file("/nonexistent/ggml-tiny.bin", WhisperModelId::Tiny);
  ASSERT_FALSE(load);
  EXPECT_EQ(whisper_error_text(load.error()), "local whisper feature is disabled in this build");
  // This engine never hands out a model, so a fake one is needed to get as far as its
  // transcription.
  kavo::test::FakeModel model(WhisperModelId::Tiny);
  const auto text = engine->transcribe_samples(model, std::vector<float>(16000, 0.1f), std::nullopt);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error(), WhisperError::feature_disabled());
}

}  // namespace
}  // namespace kavo::speech_models
