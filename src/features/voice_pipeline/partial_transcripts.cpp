/*
 * Runs a background loop that transcribes the growing live buffer, and provides the means to start
 * and end it. The starter and the loop share a stop flag; ending means setting it and joining the
 * task, so the loop leaves at its own checks and is not aborted in the middle of a pass.
 */
#include "features/voice_pipeline/partial_transcripts.hpp"

#include <vector>

#include "runtime/sleep.hpp"
#include "util/json.hpp"

namespace kavo::voice_pipeline {

runtime::Task<void> stop_partial_transcript_loop(std::shared_ptr<PartialTranscriptState> partial) {
  std::optional<std::pair<StopFlag, runtime::JoinHandle<void>>> loop;
  {
    auto guard = co_await partial->lock.lock();
    // Taking the pair out under the lock gives it to one caller; a second stop finds nothing and
    // returns without waiting.
    loop = std::exchange(partial->loop, std::nullopt);
  }
  if (!loop) co_return;
  // The loop looks at the flag only after a sleep or a finished transcription, so the join can
  // take that long.
  loop->first->store(true);
  (void)co_await loop->second.join();
}

std::pair<StopFlag, runtime::JoinHandle<void>> spawn_partial_transcript_loop(
    const runtime::Executor& executor, std::shared_ptr<PipelineState> state,
    std::shared_ptr<speech_models::WhisperState> whisper, std::optional<std::string> language) {
  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto handle = runtime::spawn(executor, run_partial_transcript_loop(std::move(state), std::move(whisper),
                                                                     std::move(language), stop));
  return {std::move(stop), std::move(handle)};
}

runtime::Task<void> run_partial_transcript_loop(std::shared_ptr<PipelineState> state,
                                                std::shared_ptr<speech_models::WhisperState> whisper,
                                                std::optional<std::string> language, StopFlag stop) {
  for (;;) {
    co_await runtime::sleep_for(kPartialPassDelay);
    if (stop->load()) co_return;
    std::vector<float> copy;
    {
      auto guard = co_await state->live_buffer->lock.lock();
      // Copied, not moved, because the final transcription needs the same samples; the lock is
      // released before the slow work so that the buffer can keep filling.
      copy = state->live_buffer->samples;
    }
    if (copy.size() < kPartialMinSamples) continue;
    std::optional<std::string> text;
    if (state->blocking) {
      // The job owns its samples and a share of the model state, so it borrows nothing from this
      // coroutine.
      auto job = [whisper, copy = std::move(copy), language] {
        return speech_models::transcribe_partial(*whisper, copy, language);
      };
      auto done = co_await runtime::run_blocking(state->blocking, std::move(job));
      // A failed job leaves no text and is treated as a pass without a result; the loop goes on.
      if (done) text = std::move(*done);
    } else {
      text = speech_models::transcribe_partial(*whisper, copy, language);
    }
    if (!text) continue;
    // Checked again because the stop may have come during the transcription; its text is then
    // dropped.
    if (stop->load()) co_return;
    if (text->empty()) continue;
    util::Json payload = util::Json::object();
    payload["text"] = *text;
    (void)state->app.emit("kavo://partial-transcript", payload);
  }
}

}  // namespace kavo::voice_pipeline
