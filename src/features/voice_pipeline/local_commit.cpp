/*
 * Turns the audio of one press into a single capture and decides whether it is worth recognising.
 * commit_local_stt stops the partial transcripts first, then moves the press snapshot and the live
 * samples out of the shared state, each under its own lock. prepare_local_capture works on those
 * private vectors with no lock held and fills in the timings, the loudness and the verdict. A
 * refused capture is already gone from the state, so a second commit cannot pick it up again.
 */
#include "features/voice_pipeline/local_commit.hpp"

#include <cmath>
#include <utility>

namespace kavo::voice_pipeline {

namespace {

using platform::shell::CommandResult;
using util::Json;

// Tests the optional, not the number: a first voiced window at 0 ms is written as 0, and null
// means no window was loud enough.
Json opt_json(const std::optional<std::uint64_t>& v) { return v ? Json(*v) : Json(nullptr); }

// The early return keeps an empty capture from dividing 0 by 0 and giving NaN.
float rms_of(const float* x, std::size_t n) {
  if (n == 0) return 0;
  float sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum += x[i] * x[i];
  return std::sqrt(sum / static_cast<float>(n));
}

}  // namespace

Json capture_diagnostics_payload(const CaptureDiagnostics& d) {
  Json out = Json::object();
  out["first_nonzero_audio_rel_ms"] = opt_json(d.first_nonzero_audio_rel_ms);
  out["hotkey_press_ts"] = d.hotkey_press_ts;
  out["hotkey_release_ts"] = d.hotkey_release_ts;
  out["live_capture_start_ts"] = d.live_capture_start_ts;
  out["pre_roll_start_ts"] = d.pre_roll_start_ts;
  out["pre_roll_used_ms"] = d.pre_roll_used_ms;
  out["silence_trimmed_ms"] = d.silence_trimmed_ms;
  out["tap_result"] = d.tap_result;
  out["total_duration_ms"] = d.total_duration_ms;
  return out;
}

PreparedCapture prepare_local_capture(std::vector<float> snapshot, std::vector<float> live, const CommitTimes& t) {
  PreparedCapture out;
  auto& d = out.diagnostics;
  d.hotkey_press_ts = t.press.value_or(t.commit_time);
  d.hotkey_release_ts = t.release.value_or(t.commit_time);
  d.live_capture_start_ts = t.commit_time;
  // Read before the snapshot is moved away; it marks where the pre-roll ends in the joined
  // capture.
  const std::size_t pre_roll = snapshot.size();
  d.pre_roll_used_ms = samples_ms(pre_roll);
  // Clamped because the subtraction is unsigned: a press at 300 with 500 ms of pre-roll gives 0
  // instead of wrapping.
  d.pre_roll_start_ts = d.hotkey_press_ts >= d.pre_roll_used_ms ? d.hotkey_press_ts - d.pre_roll_used_ms : 0;

  std::vector<float> capture = std::move(snapshot);
  capture.insert(capture.end(), live.begin(), live.end());
  const std::size_t total = capture.size();
  out.rms = rms_of(capture.data(), total);
  d.total_duration_ms = samples_ms(total);

  // Steps through whole windows of 160 samples (10 ms); a shorter tail is not examined.
  for (std::size_t f = 0; f + kAnalysisWindow <= total; f += kAnalysisWindow) {
    // Written as a negated >= so that a window whose level is NaN counts as unvoiced.
    if (!(rms_of(capture.data() + f, kAnalysisWindow) >= kVoicedRms)) continue;
    d.first_nonzero_audio_rel_ms = samples_ms(f);
    // Offsets are multiples of 160, so the first that can lead to a cut is 320; one window is kept
    // ahead of the voice. With 8000 pre-roll samples and voice at 4800, the cut is at 4640: 290 ms
    // trimmed, voice reported at 300 ms. Voice that starts after the pre-roll leaves the capture
    // whole.
    if (f >= kLeastCutOffset && f <= pre_roll) {
      const std::size_t from = f - kAnalysisWindow;
      capture = std::vector<float>(capture.begin() + static_cast<std::ptrdiff_t>(from), capture.end());
      d.silence_trimmed_ms = samples_ms(from);
    }
    break;
  }

  // Both timestamps are needed for a real hold time, otherwise the capture's length stands in. A
  // release at or before the press counts as 0.
  const std::uint64_t hold = (t.press && t.release) ? (*t.release > *t.press ? *t.release - *t.press : 0)
                                                    : d.total_duration_ms;
  // Both conditions must hold: a press at 1000 released at 1200 is refused if quiet, but proceeds
  // if its level reaches kVoicedRms.
  out.short_silent_tap = hold < kShortTapMs && out.rms < kVoicedRms;
  d.tap_result = out.short_silent_tap ? "short_silent_tap" : "proceed";
  out.samples = std::move(capture);
  return out;
}

runtime::Task<CommandResult> commit_local_stt(platform::shell::App& app, std::shared_ptr<PipelineState> pipeline,
                                              std::shared_ptr<speech_models::WhisperState> whisper,
                                              std::shared_ptr<PartialTranscriptState> partial, CommitArgs args,
                                              const platform::sysinfo::SystemInfo* system, const util::Clock& clock) {
  co_await stop_partial_transcript_loop(partial);
  CommitTimes times{args.hotkey_press_ts, args.hotkey_release_ts, clock.unix_ms()};
  std::vector<float> snapshot;
  {
    auto guard = co_await pipeline->pre_roll_snapshot_lock.lock();
    if (pipeline->pre_roll_snapshot) snapshot = std::move(*pipeline->pre_roll_snapshot);
    // The move leaves an engaged optional behind; the reset makes a commit without a new press
    // find no snapshot.
    pipeline->pre_roll_snapshot.reset();
  }
  std::vector<float> live;
  {
    auto guard = co_await pipeline->live_buffer->lock.lock();
    live = std::exchange(pipeline->live_buffer->samples, {});
  }
  auto prepared = prepare_local_capture(std::move(snapshot), std::move(live), times);

  if (prepared.short_silent_tap) {
    Json tap = Json::object();
    tap["press_id"] = args.press_id ? Json(*args.press_id) : Json(nullptr);
    // JSON has no NaN or infinity, so such a level is sent as null.
    tap["rms"] = std::isfinite(prepared.rms) ? Json(static_cast<double>(prepared.rms)) : Json(nullptr);
    tap["total_duration_ms"] = prepared.diagnostics.total_duration_ms;
    (void)app.emit("kavo://no-audio-short-tap", tap);
    (void)app.emit("kavo://capture-diagnostics", capture_diagnostics_payload(prepared.diagnostics));
    co_return std::unexpected(std::string("no_audio_short_tap"));
  }
  // Counts what is left after the cut: 1600 samples are 100 ms.
  if (prepared.samples.size() < kLeastRecognitionSamples) {
    Json error = Json::object();
    error["code"] = "no_local_audio_captured";
    error["message"] = "No audio captured from selected input. Verify mic and Audio Diagnostics.";
    (void)app.emit("kavo://backend-error", error);
    co_return std::unexpected(std::string("no_local_audio_captured"));
  }
  (void)app.emit("kavo://capture-diagnostics", capture_diagnostics_payload(prepared.diagnostics));
  // The length before the cut, so it can exceed the duration of the samples handed on.
  const auto total_ms = prepared.diagnostics.total_duration_ms;
  RecognitionDeps deps{system, pipeline->blocking};
  co_return co_await run_recognition_stage(app, std::move(whisper), std::move(deps), std::move(args.language),
                                           std::move(prepared.samples), total_ms);
}

}  // namespace kavo::voice_pipeline
