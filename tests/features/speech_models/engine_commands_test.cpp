// The engine rows (load, transcribe, benchmark, self-test, debug transcription) through
// the real table and dispatcher, with this build's engine and with a fake one.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "fake_speech_engine.hpp"
#include "features/speech_models/engine_diagnostics.hpp"
#include "features/speech_models/speech_models.hpp"
#include "runtime/runtime_test_support.hpp"
#include "support/command_call.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"
#include "util/json.hpp"
#include "util/wav.hpp"

namespace kavo::speech_models {
namespace {

using kavo::test::FakeSpeechEngine;
using kavo::test::TempDir;
using util::Json;

constexpr std::string_view kNotLoaded = "whisper model not loaded; call whisper_load_model first";
constexpr std::string_view kDisabled = "local whisper feature is disabled in this build";

// One WhisperState on a fake app behind the real table; `engine` null: this build's engine.
struct Fixture {
  // The engine member is set first because the whisper initializer reads it, and by then `fake`
  // has been moved from. The declaration order of the two members must stay as it is for this to
  // hold.
  explicit Fixture(std::shared_ptr<FakeSpeechEngine> fake = nullptr)
      : engine(std::move(fake)),
        whisper(std::make_shared<WhisperState>(engine ? std::shared_ptr<LocalSpeechEngine>(engine)
                                                      : disabled_speech_engine())) {
    app.states().manage(whisper);
  }

  TempDir dir;
  // The app gets the temporary directory as its data directory, so the commands look for `models/`
  // and `debug/` inside it. `dir` is declared first because its path is needed here, and it is
  // therefore also removed last.
  platform::fake::FakeApp app{{"main"}, dir.path()};
  kavo::test::FakeServices fakes;
  kavo::test::CommandDriver driver{app, fakes};
  std::shared_ptr<FakeSpeechEngine> engine;
  std::shared_ptr<WhisperState> whisper;

  platform::shell::CommandResult call(const std::string& name, Json args = Json::object()) {
    return driver.call(name, std::move(args)).result;
  }
  // Fills the slot as a successful load would.
  void load_directly() {
    // The guard lives until this helper returns, so a command called afterwards finds the lock
    // free. A failed ASSERT here leaves only the helper, not the test that called it.
    auto guard = whisper->lock.try_lock();
    ASSERT_TRUE(guard);
    whisper->fill(std::make_shared<kavo::test::FakeModel>(WhisperModelId::Base));
  }
  // Reads the slot under its lock, so it also fails the test when a finished command still holds
  // that lock. The check is an EXPECT because ASSERT cannot be used in a function that returns a
  // value.
  bool loaded() {
    auto guard = whisper->lock.try_lock();
    EXPECT_TRUE(guard);
    return whisper->loaded && whisper->model != nullptr;
  }
  void put_debug_wav(std::string_view bytes) const { dir.write("debug/last-local-stt.wav", bytes); }
};

// A result of the wrong kind is wrapped in angle brackets, so a comparison with the expected text
// fails and prints what actually came back, where reading the missing side directly would be
// invalid.
std::string error_of(const platform::shell::CommandResult& r) { return r ? "<ok: " + r->dump() + ">" : r.error(); }
std::string dump_of(const platform::shell::CommandResult& r) { return r ? r->dump() : "<error: " + r.error() + ">"; }

// Puts the low byte first: 0x4000 becomes 00 40. The braces build the string from a list of
// characters, so zero bytes are kept and do not end it.
std::string le16(std::uint16_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
std::string le32(std::uint32_t v) { return le16(static_cast<std::uint16_t>(v)) + le16(static_cast<std::uint16_t>(v >> 16)); }

// A 16-bit PCM file of one sample.
std::string pcm16_wav() {
  // PCM format, one channel, 16000 Hz, 32000 bytes per second (16000 * 2), 2 bytes per frame, 16
  // bits. These fields take 16 bytes, the size that is written after "fmt ".
  const std::string fmt = le16(1) + le16(1) + le32(16000) + le32(32000) + le16(2) + le16(16);
  const std::string chunks = "fmt " + le32(16) + fmt + "data" + le32(2) + le16(0x4000);
  // The RIFF size counts "WAVE" and the chunks but not the 8 bytes before it: 4 + 34 = 38 here.
  return "RIFF" + le32(static_cast<std::uint32_t>(4 + chunks.size())) + "WAVE" + chunks;
}

// The answer with every `latency_ms` (an unsigned integer) set to 0: this build's engine
// fails at once, but a slow machine may still count a millisecond.
std::string without_latency(const platform::shell::CommandResult& r) {
  if (!r) return r.error();
  // A std::function gives the lambda a name it can call itself by, which it needs to reach the
  // `latency_ms` inside each entry of `variants`.
  std::function<void(Json&)> zero = [&](Json& j) {
    if (j.is_object()) {
      for (auto& [key, value] : j.items()) {
        if (key == "latency_ms") {
          // Checked before it is overwritten, since zeroing would otherwise hide a negative,
          // fractional or textual latency.
          EXPECT_TRUE(value.is_number_unsigned()) << value.dump();
          value = 0;
        } else {
          zero(value);
        }
      }
    } else if (j.is_array()) {
      for (auto& e : j) zero(e);
    }
  };
  Json copy = *r;
  zero(copy);
  return copy.dump();
}

TEST(EngineRows, AllFiveRunAsTasks) {
  Fixture f;
  for (std::string name : {"whisper_load_model", "whisper_transcribe", "whisper_benchmark", "whisper_self_test",
                           "transcribe_debug_wav"}) {
    // Counting the matches catches a name that is registered twice as well as one that is missing.
    int found = 0;
    for (const auto& row : f.driver.rows()) {
      if (row.name != name) continue;
      ++found;
      EXPECT_EQ(row.mode, platform::shell::Mode::Async) << name;
    }
    EXPECT_EQ(found, 1) << name;
  }
}

TEST(EngineRows, LoadModelRefusesAnythingButAShortIdAndThisBuildsEngineLoadsNothing) {
  Fixture f;
  // The content does not matter: the file is there to show that an existing model file does not
  // change this engine's answer.
  f.dir.write("models/ggml-base.en.bin", "not really a model");
  struct Case {
    std::string model_id;
    std::string error;
  };
  // Ids are matched exactly. Other letter case, a trailing space, an empty text and a longer name
  // are each refused, and the refused id is repeated unchanged in the error.
  const std::vector<Case> cases = {
      {"base.en", std::string(kDisabled)},  // the file exists
      {"small", std::string(kDisabled)},    // it does not
      {"Base", "invalid model id: Base"},
      {"base ", "invalid model id: base "},
      {"", "invalid model id: "},
      {"base_multilingual", "invalid model id: base_multilingual"},
      {"tiny.EN", "invalid model id: tiny.EN"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(f.call("whisper_load_model", {{"modelId", c.model_id}})), c.error);
  // `rfind(text, 0) == 0` means "starts with". Only the start is compared, which leaves the rest
  // of the message free to change.
  EXPECT_EQ(error_of(f.call("whisper_load_model", {{"modelId", 4}})).rfind("invalid args `modelId`", 0), 0u);
  EXPECT_FALSE(f.loaded());
}

TEST(EngineRows, LoadsAtTheSameTimeLeaveTheSlotEmpty) {
  Fixture f;
  std::vector<kavo::test::Call> calls;
  // All eight calls are started before the first is waited for, so they can overlap. "tiny" comes
  // twice to have the same model requested by two of them.
  for (std::string id : {"tiny", "base", "small", "tiny.en", "base.en", "small.en", "tiny", "nope"})
    calls.push_back(f.driver.start("whisper_load_model", Json{{"modelId", id}}));
  for (std::size_t i = 0; i < calls.size(); ++i) {
    auto answer = f.driver.wait(calls[i]);
    // Only the last call has an unknown id; the seven before it get as far as the engine.
    EXPECT_EQ(error_of(answer.result), i + 1 < calls.size() ? std::string(kDisabled) : "invalid model id: nope");
  }
  EXPECT_FALSE(f.loaded());
}

TEST(EngineRows, ASuccessfulLoadFillsTheSlotAndAnswersTheModelsFacts) {
  struct Case {
    std::string model_id;
    std::string file;
    std::string answer;
  };
  // Answers are compared as text, so the key order counts too. The two small models differ in more
  // than the language flag: 870 MB against 852 MB.
  const std::vector<Case> cases = {
      {"tiny", "ggml-tiny.bin", R"({"is_multilingual":true,"model_id":"tiny","ram_mb":150})"},
      {"base", "ggml-base.bin", R"({"is_multilingual":true,"model_id":"base","ram_mb":300})"},
      {"small", "ggml-small.bin", R"({"is_multilingual":true,"model_id":"small","ram_mb":870})"},
      {"tiny.en", "ggml-tiny.en.bin", R"({"is_multilingual":false,"model_id":"tiny.en","ram_mb":150})"},
      {"base.en", "ggml-base.en.bin", R"({"is_multilingual":false,"model_id":"base.en","ram_mb":300})"},
      {"small.en", "ggml-small.en.bin", R"({"is_multilingual":false,"model_id":"small.en","ram_mb":852})"},
  };
  for (const auto& c : cases) {
    // A new fixture for each case keeps the recorded loads at exactly one and starts with an empty
    // slot.
    Fixture f(std::make_shared<FakeSpeechEngine>());
    EXPECT_EQ(dump_of(f.call("whisper_load_model", {{"modelId", c.model_id}})), c.answer);
    ASSERT_EQ(f.engine->loads().size(), 1u);
    EXPECT_EQ(f.engine->loads()[0].path, f.dir.path() / "models" / c.file);
    EXPECT_EQ(short_id(f.engine->loads()[0].model), c.model_id);
    EXPECT_TRUE(f.loaded()) << c.model_id;
  }
}

TEST(EngineRows, TheLoadRunsWithoutTheLockAndTakesItOnlyToFillTheSlot) {
  Fixture f(std::make_shared<FakeSpeechEngine>());
  // The test itself holds the lock that the command will need, which splits the load into the part
  // before the lock and the part after it.
  auto held = f.whisper->lock.try_lock();
  ASSERT_TRUE(held);
  auto load = f.driver.start("whisper_load_model", Json{{"modelId", "base"}});
  // The load runs as a task, so the test has to poll for it. If the command took the lock before
  // loading, the engine would record nothing and this wait would fail.
  ASSERT_TRUE(kavo::test::eventually([&] { return f.engine->loads().size() == 1; }));  // loaded meanwhile
  EXPECT_FALSE(load.answered());                                                        // waits to fill the slot
  // Must come before the wait below, because the command cannot answer while the test keeps the
  // lock.
  held->unlock();
  EXPECT_TRUE(f.driver.wait(load).result);
  EXPECT_TRUE(f.loaded());
}

TEST(EngineRows, AFailedOrCrashedLoadLeavesTheSlotEmpty) {
  {
    Fixture f(std::make_shared<FakeSpeechEngine>());
    f.engine->fail_loads(WhisperError::load_failed("not a ggml file"));  // a foreign file at the model path
    EXPECT_EQ(error_of(f.call("whisper_load_model", {{"modelId", "tiny"}})),
              "failed to load whisper context: not a ggml file");
    EXPECT_FALSE(f.loaded());
  }
  {
    Fixture f(std::make_shared<FakeSpeechEngine>());
    // The exception leaves the engine in the middle of the task and comes back as an error result.
    // `loaded()` then also shows that the lock was not left held.
    f.engine->throw_on_load();
    EXPECT_EQ(error_of(f.call("whisper_load_model", {{"modelId", "tiny"}})), "task panicked: engine crashed");
    EXPECT_FALSE(f.loaded());
  }
}

TEST(EngineRows, BenchmarkChecksTheModelThenHasNothingToRun) {
  Fixture f;
  EXPECT_EQ(error_of(f.call("whisper_benchmark")), kNotLoaded);
  // With a model in place the first check passes, so the second answer can only come from the step
  // behind it.
  f.load_directly();
  EXPECT_EQ(error_of(f.call("whisper_benchmark")), kDisabled);
}

struct TranscribeCase {
  std::string name;
  Json args;
  // Whether the slot is filled before the call.
  bool loaded;
  std::string answer;  // an error text, or the JSON of a result
  // Compared only for cases that succeed; a refused call must not have reached the engine at all.
  std::vector<float> samples_seen = {};
};

TEST(EngineRows, TranscribeChecksRateThenModelThenAudio) {
  const std::string result = R"({"text":"hello there","segment_count":2,"language_detected":"en",)"
                             R"("no_speech_prob":0.25,"latency_ms":7})";
  // The first three cases break several rules at once, and the expected error shows which check
  // runs first: rate, then model, then audio. The later ones break one audio rule each. "AAAAAAAA"
  // decodes to 6 bytes, which is not a multiple of 4. In "AAB=" the last symbol B (character 66)
  // has bits set beyond the second byte. "AACAPw==" decodes to 00 00 80 3F, the little-endian
  // single 1.0.
  const std::vector<TranscribeCase> cases = {
      {"rate before anything", {{"audioB64", "not base64!"}, {"sampleRate", 44100}}, false,
       "whisper requires 16000 Hz input; got 44100"},
      {"rate 0 even when loaded", {{"audioB64", ""}, {"sampleRate", 0}}, true, "whisper requires 16000 Hz input; got 0"},
      {"model before the audio", {{"audioB64", "not base64!"}, {"sampleRate", 16000}}, false, std::string(kNotLoaded)},
      {"a blank", {{"audioB64", "AACA Pw=="}, {"sampleRate", 16000}}, true,
       "base64 decode error: Invalid symbol 32, offset 4."},
      {"a length of 5", {{"audioB64", "AAAAA"}, {"sampleRate", 16000}}, true,
       "base64 decode error: Invalid input length: 5"},
      {"missing padding", {{"audioB64", "AAA"}, {"sampleRate", 16000}}, true, "base64 decode error: Invalid padding"},
      {"loose last bits", {{"audioB64", "AAB="}, {"sampleRate", 16000}}, true,
       "base64 decode error: Invalid last symbol 66, offset 2."},
      {"six bytes", {{"audioB64", "AAAAAAAA"}, {"sampleRate", 16000}}, true, "audio_b64 must encode 4-byte f32 samples"},
      {"one sample of 1.0", {{"audioB64", "AACAPw=="}, {"sampleRate", 16000}, {"language", "de"}}, true, result,
       {1.0f}},
      {"no samples", {{"audioB64", ""}, {"sampleRate", 16000}, {"language", nullptr}}, true, result, {}},
  };
  for (const auto& c : cases) {
    Fixture f(std::make_shared<FakeSpeechEngine>());
    if (c.loaded) f.load_directly();
    auto answer = f.call("whisper_transcribe", c.args);
    EXPECT_EQ(answer ? answer->dump() : answer.error(), c.answer) << c.name;
    const auto seen = f.engine->transcriptions();
    if (answer) {
      ASSERT_EQ(seen.size(), 1u) << c.name;
      EXPECT_EQ(seen[0].samples, c.samples_seen) << c.name;
      // A language given as text reaches the engine unchanged, while a missing key and an explicit
      // null both arrive as no language. The "de" case still answers "en", because the answer
      // reports the engine's language and not the requested one.
      EXPECT_EQ(seen[0].language, c.args.contains("language") && c.args["language"].is_string()
                                      ? std::optional<std::string>(c.args["language"].get<std::string>())
                                      : std::nullopt)
          << c.name;
    } else {
      EXPECT_TRUE(seen.empty()) << c.name;
    }
  }
}

TEST(EngineRows, TranscribeWithThisBuildsEngineFailsAtTheRecognitionStep) {
  Fixture f;
  // The audio is one valid sample, so neither the rate nor the decoding can be what fails here.
  EXPECT_EQ(error_of(f.call("whisper_transcribe", {{"audioB64", "AACAPw=="}, {"sampleRate", 16000}})), kNotLoaded);
  f.load_directly();
  EXPECT_EQ(error_of(f.call("whisper_transcribe", {{"audioB64", "AACAPw=="}, {"sampleRate", 16000}})), kDisabled);
  // Mistyped arguments never reach the handler.
  EXPECT_EQ(error_of(f.call("whisper_transcribe", {{"audioB64", ""}, {"sampleRate", -1}})).rfind(
                "invalid args `sampleRate`", 0),
            0u);
  // The model is loaded and the rate is right, so the language's type is the only thing left to
  // refuse.
  EXPECT_EQ(error_of(f.call("whisper_transcribe", {{"audioB64", ""}, {"sampleRate", 16000}, {"language", 3}}))
                .rfind("invalid args `language`", 0),
            0u);
}

struct DebugWavCase {
  std::string name;
  std::optional<std::string> wav;  // the debug WAV's bytes; none: no file
  bool loaded;
  // whisper_self_test's answer.
  std::string self_test;    // an error text or the answer's JSON
  std::string debug_wav;    // transcribe_debug_wav's answer
};

// The error is pasted between the quotes without escaping, so it must not contain a quote or a
// backslash.
std::string refusal(std::string_view error) {
  return R"({"error":")" + std::string(error) + R"(","ok":false,"variants":[]})";
}

TEST(EngineRows, SelfTestChecksTheModelFirstAndTheDebugTranscriptionTheFileFirst) {
  // 1600 samples at 16000 Hz make a tenth of a second of valid f32 audio.
  const std::string good = util::wav_f32_mono_bytes(std::vector<float>(1600, 0.1f), 16000);
  // This is not kNotLoaded: the debug transcription words the same condition differently, with a
  // capital letter and a full stop.
  const std::string no_model = R"(Whisper model not loaded. Call whisper_load_model first.)";
  // Only the inside of a variant object, ending in a comma, so that each use can add its own
  // "variant" key, which comes last in the sorted output.
  const std::string disabled_variant = R"("detected_language":null,"error":")" + std::string(kDisabled) +
                                       R"(","latency_ms":0,"no_speech_prob":null,"ok":false,"segment_count":0,"text":"",)";
  // The pairs show two orders of checks. Without a model the self-test returns an error whatever
  // the file is like, and with one it reports file and engine trouble in `note` of an ordinary
  // answer. The debug transcription always gives an answer object here, and mentions the model
  // only once the file has been read.
  const std::vector<DebugWavCase> cases = {
      {"nothing at all", std::nullopt, false, std::string(kNotLoaded), refusal("No debug WAV found. Speak first to record one.")},
      {"a model, no file", std::nullopt, true,
       R"({"latency_ms":0,"note":"No debug WAV available. Speak something first (use the push-to-talk hotkey or Start Request).","ok":false,"segment_count":0,"text":""})",
       refusal("No debug WAV found. Speak first to record one.")},
      {"a 16-bit file, no model", pcm16_wav(), false, std::string(kNotLoaded),
       refusal("Failed to read WAV: WAV must be f32; got Int 16-bit")},
      {"a 16-bit file and a model", pcm16_wav(), true,
       R"({"latency_ms":0,"note":"Failed to read debug WAV: WAV must be f32; got Int 16-bit","ok":false,"segment_count":0,"text":""})",
       refusal("Failed to read WAV: WAV must be f32; got Int 16-bit")},
      {"a foreign file and a model", std::string("ID3\x03not a wav"), true,
       R"({"latency_ms":0,"note":"Failed to read debug WAV: Ill-formed WAVE file: no RIFF tag found","ok":false,"segment_count":0,"text":""})",
       refusal("Failed to read WAV: Ill-formed WAVE file: no RIFF tag found")},
      {"a good file, no model", good, false, std::string(kNotLoaded), refusal(no_model)},
      {"a good file and a model", good, true,
       R"({"latency_ms":0,"note":"Transcription error: )" + std::string(kDisabled) +
           R"(","ok":false,"segment_count":0,"text":""})",
       R"({"ok":true,"variants":[{)" + disabled_variant + R"("variant":"auto"},{)" + disabled_variant +
           R"("variant":"en"},{)" + disabled_variant + R"("variant":"ru"}]})"},
  };
  for (const auto& c : cases) {
    // Both commands run on the same fixture, so the second also shows that the first left the file
    // and the slot usable.
    Fixture f;
    if (c.wav) f.put_debug_wav(*c.wav);
    if (c.loaded) f.load_directly();
    EXPECT_EQ(without_latency(f.call("whisper_self_test")), c.self_test) << c.name;
    EXPECT_EQ(without_latency(f.call("transcribe_debug_wav")), c.debug_wav) << c.name;
  }
}

TEST(EngineRows, APathWithoutMetadataCountsAsNoDebugWav) {
  for (std::string target : {"gone.wav", "last-local-stt.wav"}) {  // dangling, and a loop
    Fixture f;
    f.load_directly();
    // The directory has to exist first, because creating a symlink does not create its parents.
    std::filesystem::create_directories(f.dir.path() / "debug");
    std::filesystem::create_symlink(target, f.dir.path() / "debug" / "last-local-stt.wav");
    EXPECT_EQ(dump_of(f.call("transcribe_debug_wav")), refusal("No debug WAV found. Speak first to record one."))
        << target;
    // An error result turns into an empty Json, so the comparison fails with a message where
    // reading a missing value would be invalid.
    EXPECT_EQ(f.call("whisper_self_test").value_or(Json())["note"],
              "No debug WAV available. Speak something first (use the push-to-talk hotkey or Start Request).")
        << target;
  }
}

TEST(EngineDiagnostics, WithAnEngineTheAnswersCarryTheResultAndTheMeasuredTime) {
  auto engine = std::make_shared<FakeSpeechEngine>();
  Fixture f(engine);
  // The commands are called directly below because they take the clock as an argument, which makes
  // the measured latency exact.
  platform::fake::FakeClock clock(1000);
  engine->take_time(&clock, 12);
  // The engine claims 40 ms while the clock moves by 12. The answers must show 12, the time
  // measured around the call. The NaN probability has no place in the self-test's answer.
  engine->answer({"privet", 3, "ru", std::numeric_limits<float>::quiet_NaN(), 40});
  // The peak is 0.5, a level that normalize_peak leaves alone, so the samples can be compared
  // exactly further down.
  const std::vector<float> samples{0.25f, -0.5f};
  f.put_debug_wav(util::wav_f32_mono_bytes(samples, 16000));
  f.load_directly();
  const auto executor = f.driver.runtime().executor();

  auto self_test = runtime::testing::run_sync(executor, whisper_self_test(f.whisper, f.dir.path(), clock));
  EXPECT_EQ(dump_of(self_test), R"({"latency_ms":12,"note":"Transcription succeeded.","ok":true,"segment_count":3,"text":"privet"})");

  engine->answer({"hi", 1, "en", 0.92f, 40});
  auto variants = runtime::testing::run_sync(executor, transcribe_debug_wav(f.whisper, f.dir.path(), clock));
  // The probability appears here as the single 0.92 widened to a double, unlike the shortest form
  // that transcription_result_json writes.
  const std::string ok_variant = R"({"detected_language":"en","error":null,"latency_ms":12,)"
                                 R"("no_speech_prob":0.9200000166893005,"ok":true,"segment_count":1,"text":"hi",)";
  EXPECT_EQ(variants.dump(), R"({"ok":true,"variants":[)" + ok_variant + R"("variant":"auto"},)" + ok_variant +
                                 R"("variant":"en"},)" + ok_variant + R"("variant":"ru"}]})");

  // A variant that fails does not stop the others.
  engine->fail_transcriptions(WhisperError::transcription_failed("out of memory"));
  auto failed = runtime::testing::run_sync(executor, transcribe_debug_wav(f.whisper, f.dir.path(), clock));
  ASSERT_EQ(failed["variants"].size(), 3u);
  EXPECT_EQ(failed["variants"][2]["error"], "transcription failed: out of memory");
  // The fake moves the clock before it fails, so a failed variant reports its time as well.
  EXPECT_EQ(failed["variants"][2]["latency_ms"], 12);

  const auto seen = engine->transcriptions();
  // One transcription for the self-test and three for each of the two debug runs: 1 + 3 + 3 = 7.
  ASSERT_EQ(seen.size(), 7u);
  EXPECT_EQ(seen[0].samples, samples);
  EXPECT_EQ(seen[0].language, std::nullopt);  // the self-test lets the engine detect
  EXPECT_EQ(seen[1].language, std::nullopt);
  EXPECT_EQ(seen[2].language, "en");
  EXPECT_EQ(seen[3].language, "ru");
}

TEST(EngineDiagnostics, AWaitingCommandRunsOnlyOnceTheLockIsFree) {
  Fixture f;
  f.load_directly();
  auto held = f.whisper->lock.try_lock();
  ASSERT_TRUE(held);
  auto benchmark = f.driver.start("whisper_benchmark");
  auto rate = f.driver.start("whisper_transcribe", Json{{"audioB64", ""}, {"sampleRate", 8000}});
  // The rate check comes before the lock.
  EXPECT_EQ(error_of(f.driver.wait(rate).result), "whisper requires 16000 Hz input; got 8000");
  // The rate call was started later and has already been answered, so tasks do run and it is the
  // lock that keeps the benchmark waiting.
  EXPECT_FALSE(benchmark.answered());
  held->unlock();
  EXPECT_EQ(error_of(f.driver.wait(benchmark).result), kDisabled);
}

}  // namespace
}  // namespace kavo::speech_models
