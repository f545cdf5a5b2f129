/*
 * Checks how captured audio is judged and cut before local transcription, at two levels. A table
 * runs the preparation function directly and compares its diagnostics and the number of samples
 * kept; the fixture tests then send commit commands through the pipeline and watch the answers,
 * the events and the two audio buffers. Sixteen samples make one millisecond throughout, and voice
 * is looked for in windows of 160 samples. No transcription takes place: a commit whose audio is
 * accepted ends with the model-not-loaded error.
 */
#include "features/voice_pipeline/local_commit.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "pipeline_fixture.hpp"

namespace kavo::voice_pipeline::test {
namespace {

std::vector<float> silence(std::size_t n) { return std::vector<float>(n, 0.0f); }
std::vector<float> voice(std::size_t n) { return std::vector<float>(n, 0.1f); }
std::vector<float> cat(std::vector<float> a, const std::vector<float>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Takes the place of a press or release time that is missing, which is why rows without one expect
// 50000 there.
constexpr std::uint64_t kCommit = 50'000;

struct TrimCase {
  std::string name;
  std::vector<float> snapshot;
  std::vector<float> live;
  CommitTimes times;
  CaptureDiagnostics expected;
  std::size_t kept;
};

// Expected diagnostics are positional: press, release, live start, pre-roll start, pre-roll
// length, first voiced offset, total length, length cut, verdict. Lengths and offsets are in
// milliseconds. The total is measured before the cut, while kept counts samples after it.
std::vector<TrimCase> trim_cases() {
  std::vector<TrimCase> cases;
  cases.push_back({"nothing_at_all_is_a_short_silent_tap", {}, {}, {std::nullopt, std::nullopt, kCommit},
                   {kCommit, kCommit, kCommit, kCommit, 0, std::nullopt, 0, 0, "short_silent_tap"}, 0});
  cases.push_back({"release_before_press_holds_zero_but_loud_proceeds", {}, voice(1600), {5000, 4000, kCommit},
                   {5000, 4000, kCommit, 5000, 0, 0, 100, 0, "proceed"}, 1600});
  // Without both times the hold length comes from the audio: 4000 / 16 = 250 is long enough to
  // proceed though silent, while 3984 / 16 = 249 in the next row is a tap.
  cases.push_back({"one_time_only_holds_for_the_audio_length", {}, silence(4000), {5000, std::nullopt, kCommit},
                   {5000, kCommit, kCommit, 5000, 0, std::nullopt, 250, 0, "proceed"}, 4000});
  cases.push_back({"one_time_only_short_audio_is_a_tap", {}, silence(3984), {std::nullopt, 9000, kCommit},
                   {kCommit, 9000, kCommit, kCommit, 0, std::nullopt, 249, 0, "short_silent_tap"}, 3984});
  cases.push_back({"voice_in_the_second_window_is_never_cut", cat(silence(160), voice(160)), voice(1600),
                   {1000, 2000, kCommit}, {1000, 2000, kCommit, 980, 20, 10, 120, 0, "proceed"}, 1920});
  cases.push_back({"voice_in_the_third_window_cuts_one_window", silence(320), voice(1600), {1000, 2000, kCommit},
                   {1000, 2000, kCommit, 980, 20, 20, 120, 10, "proceed"}, 1760});
  // 4800 silent samples put the first voice at 300 ms. One 10 ms window is kept ahead of it, so
  // 290 ms, or 4640 samples, go and 8000 - 4640 = 3360 stay.
  cases.push_back({"silent_full_pre_roll_is_cut_to_ten_ms_before_speech", silence(4800), voice(3200),
                   {10'000, 11'000, kCommit}, {10'000, 11'000, kCommit, 9700, 300, 300, 500, 290, "proceed"}, 3360});
  // Voice starts at 30 ms, past the 20 ms pre-roll. Nothing is cut then, not even the silent
  // pre-roll.
  cases.push_back({"voice_after_the_pre_roll_is_reported_not_cut", silence(320), cat(silence(160), voice(1600)),
                   {1000, 2000, kCommit}, {1000, 2000, kCommit, 980, 20, 30, 130, 0, "proceed"}, 2080});
  // The verdict is still proceed at 1599 samples; the minimum of 1600 is enforced by the commit
  // command, as the "too short" outcome further down shows. The total, 1759 / 16, rounds down to
  // 109.
  cases.push_back({"cut_to_1599_is_too_short", silence(320), voice(1439), {1000, 2000, kCommit},
                   {1000, 2000, kCommit, 980, 20, 20, 109, 10, "proceed"}, 1599});
  cases.push_back({"cut_to_1600_is_enough", silence(320), voice(1440), {1000, 2000, kCommit},
                   {1000, 2000, kCommit, 980, 20, 20, 110, 10, "proceed"}, 1600});
  // A press at 100 with 300 ms of pre-roll would begin at -200; the start is held at zero instead.
  cases.push_back({"pre_roll_longer_than_the_press_time_starts_at_zero", voice(4800), {}, {100, 1000, kCommit},
                   {100, 1000, kCommit, 0, 300, 0, 300, 0, "proceed"}, 4800});
  auto nan_first = cat(std::vector<float>(160, std::numeric_limits<float>::quiet_NaN()), voice(160));
  cases.push_back({"a_nan_window_is_not_voiced", silence(160), cat(nan_first, voice(1600)), {1000, 2000, kCommit},
                   {1000, 2000, kCommit, 990, 10, 20, 130, 0, "proceed"}, 2080});
  // The 159 loud samples fall one short of a window, so no first voice is reported. The verdict is
  // still proceed after a hold of 100 ms, so a missing first voice does not by itself make a short
  // hold a tap.
  cases.push_back({"a_last_partial_window_is_never_examined", {}, cat(silence(160), voice(159)), {1000, 1100, kCommit},
                   {1000, 1100, kCommit, 1000, 0, std::nullopt, 19, 0, "proceed"}, 319});
  return cases;
}

class TrimTable : public ::testing::TestWithParam<TrimCase> {};

TEST_P(TrimTable, DiagnosticsAndKeptSamples) {
  const auto& c = GetParam();
  auto got = prepare_local_capture(c.snapshot, c.live, c.times);
  EXPECT_EQ(got.diagnostics, c.expected) << capture_diagnostics_payload(got.diagnostics).dump();
  EXPECT_EQ(got.samples.size(), c.kept);
  EXPECT_EQ(got.short_silent_tap, c.expected.tap_result == "short_silent_tap");
  // A cut implies that a voiced window was found, so the optional offset can be read here. At 300
  // ms the index is 4800, and that sample has to sit at position 160 of the kept audio.
  if (c.expected.silence_trimmed_ms > 0) {
    // The kept audio starts one window before the first voiced one.
    const auto first = *c.expected.first_nonzero_audio_rel_ms * 16;
    EXPECT_EQ(got.samples[kAnalysisWindow], cat(c.snapshot, c.live)[first]);
  }
}

// Row names become test names, so they have to be unique and use just letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(LocalCommit, TrimTable, ::testing::ValuesIn(trim_cases()),
                         [](const auto& info) { return info.param.name; });

TEST(LocalCommit, DiagnosticsKeysComeInByteOrderWithNullForNoVoice) {
  // Distinct values show which member lands under which key; the output order differs from the
  // member order, with 7 printed before 6.
  CaptureDiagnostics d{1, 2, 3, 4, 5, std::nullopt, 6, 7, "proceed"};
  EXPECT_EQ(capture_diagnostics_payload(d).dump(),
            R"({"first_nonzero_audio_rel_ms":null,"hotkey_press_ts":1,"hotkey_release_ts":2,"live_capture_start_ts":3,)"
            R"("pre_roll_start_ts":4,"pre_roll_used_ms":5,"silence_trimmed_ms":7,"tap_result":"proceed","total_duration_ms":6})");
}

class CommitCommand : public PipelineFixture {
protected:
  void fill(std::optional<std::vector<float>> snapshot, std::vector<float> live) {
    pipeline->pre_roll_snapshot = std::move(snapshot);
    pipeline->live_buffer->samples = std::move(live);
  }
  void expect_buffers_empty() {
    EXPECT_FALSE(pipeline->pre_roll_snapshot.has_value());
    EXPECT_TRUE(pipeline->live_buffer->samples.empty());
  }
};

TEST_F(CommitCommand, EachOutcomeEmitsItsEventsInOrderAndLeavesBothBuffersEmpty) {
  struct Outcome {
    std::string name;
    std::optional<std::vector<float>> snapshot;
    std::vector<float> live;
    util::Json body;
    std::string answer;
    std::vector<std::string> events;
  };
  // 1600 silent samples held for 100 ms make a tap; 1599 loud ones are one short of the minimum
  // and send no diagnostics event; the last capture keeps 3360 samples after the cut and gets as
  // far as the missing model.
  const std::vector<Outcome> outcomes = {
      {"tap", silence(800), silence(800), {{"pressId", "p-1"}, {"hotkeyPressTs", 1000}, {"hotkeyReleaseTs", 1100}},
       "no_audio_short_tap", {"kavo://no-audio-short-tap", "kavo://capture-diagnostics"}},
      {"too short", std::nullopt, voice(1599), {{"hotkeyPressTs", 1000}, {"hotkeyReleaseTs", 1100}},
       "no_local_audio_captured", {"kavo://backend-error"}},
      {"proceed", silence(4800), voice(3200), {{"hotkeyPressTs", 1000}, {"hotkeyReleaseTs", 1300}},
       "local_stt_model_not_loaded", {"kavo://capture-diagnostics", "kavo://backend-error"}},
  };
  for (const auto& o : outcomes) {
    SCOPED_TRACE(o.name);
    app.clear_events();
    fill(o.snapshot, o.live);
    auto answer = call("commit_local_stt", o.body);
    ASSERT_FALSE(answer.result);
    EXPECT_EQ(answer.result.error(), o.answer);
    EXPECT_EQ(event_names(), o.events);
    expect_buffers_empty();
  }
}

TEST_F(CommitCommand, ShortTapPayloadsAndASecondCommitFindsNoAudio) {
  fill(std::nullopt, {});
  auto first = call("commit_local_stt");
  EXPECT_EQ(first.result.error(), "no_audio_short_tap");
  auto events = app.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].payload.dump(), R"({"press_id":null,"rms":0.0,"total_duration_ms":0})");
  const auto& diag = events[1].payload;
  EXPECT_EQ(diag["tap_result"], "short_silent_tap");
  // With no times given, the press falls back to the same commit time as the live start, and with
  // no pre-roll the pre-roll start equals the press.
  EXPECT_EQ(diag["hotkey_press_ts"], diag["live_capture_start_ts"]);
  EXPECT_EQ(diag["pre_roll_start_ts"], diag["hotkey_press_ts"]);
  EXPECT_GT(diag["live_capture_start_ts"].get<std::uint64_t>(), 1'700'000'000'000u);

  fill(silence(4800), voice(3200));
  EXPECT_EQ(call("commit_local_stt", {{"hotkeyPressTs", 1000}, {"hotkeyReleaseTs", 2000}}).result.error(),
            "local_stt_model_not_loaded");
  app.clear_events();
  // The previous commit emptied the buffers, so this one has neither audio nor times, which makes
  // it a tap.
  EXPECT_EQ(call("commit_local_stt", {{"pressId", "again"}}).result.error(), "no_audio_short_tap");
  EXPECT_EQ(app.events()[0].payload["press_id"], "again");
}

TEST_F(CommitCommand, WrongArgumentTypesFailBeforeAnyStep) {
  // Enough loud audio for a valid commit, so the arguments are what stops it. The buffer has to
  // keep all 1600 samples, which shows that arguments are read before the audio is taken.
  fill(std::nullopt, voice(1600));
  for (const auto& body : {util::Json{{"hotkeyPressTs", -1}}, util::Json{{"hotkeyReleaseTs", 1.5}},
                           util::Json{{"pressId", 3}}, util::Json{{"clientStartTs", "x"}}}) {
    auto answer = call("commit_local_stt", body);
    ASSERT_FALSE(answer.result) << body.dump();
    EXPECT_NE(answer.result.error().find("invalid"), std::string::npos) << answer.result.error();
  }
  EXPECT_TRUE(app.events().empty());
  EXPECT_EQ(pipeline->live_buffer->samples.size(), 1600u);
}

TEST_F(CommitCommand, CancelFlagDoesNotChangeTheCommit) {
  fill(silence(4800), voice(3200));
  // The audio is loaded before the cancel, so reaching the missing model shows that cancelling
  // neither drops the buffers nor stops the next commit.
  ASSERT_TRUE(call("cancel_local_stt").result);
  EXPECT_EQ(call("commit_local_stt", {{"hotkeyPressTs", 1000}, {"hotkeyReleaseTs", 2000}}).result.error(),
            "local_stt_model_not_loaded");
  EXPECT_EQ(event_names(), (std::vector<std::string>{"kavo://capture-diagnostics", "kavo://backend-error"}));
}

}  // namespace
}  // namespace kavo::voice_pipeline::test
