#include "features/voice_pipeline/commands.hpp"

#include "features/voice_pipeline/local_commit.hpp"
#include "features/voice_pipeline/local_only_transcription.hpp"
#include "features/voice_pipeline/local_stt_cancel.hpp"
#include "features/voice_pipeline/pre_roll_commands.hpp"
#include "features/voice_pipeline/turn.hpp"

namespace kavo::voice_pipeline {

using namespace platform::shell;

std::vector<CommandRow> voice_pipeline_commands(VoicePipelineServices services) {
  const auto* system = services.system;
  std::vector<CommandRow> rows;
  rows.push_back(sync_command("cancel_local_stt", &cancel_local_stt, state<LocalSttCancelFlag>("cancelState")));
  rows.push_back(
      sync_command("reset_local_stt_cancel", &reset_local_stt_cancel, state<LocalSttCancelFlag>("cancelState")));
  // In call order with send_ws_control: a start follows the turn.start sent before it.
  // A stop is not: it must reach a start that still waits for its connection.
  rows.push_back(in_call_order(async_command("start_mic", &start_mic, state<PipelineState>("state"),
                                             state<speech_models::WhisperState>("whisperState"),
                                             state<PartialTranscriptState>("partialState"), opt(text("deviceId")))));
  rows.push_back(async_command("stop_mic", &stop_mic, state<PipelineState>("state"),
                               state<PartialTranscriptState>("partialState")));
  rows.push_back(
      async_command("start_pre_roll", &start_pre_roll, state<PipelineState>("state"), opt(text("deviceId"))));
  rows.push_back(async_command("stop_pre_roll", &stop_pre_roll, state<PipelineState>("state")));
  rows.push_back(in_call_order(async_command(
      "snapshot_pre_roll_on_press",
      [](App& app, std::shared_ptr<PipelineState> s, std::optional<std::uint64_t> press_ts) {
        return snapshot_pre_roll_on_press(app, std::move(s), press_ts);
      },
      state<PipelineState>("state"), opt(u64("pressTs")))));
  rows.push_back(async_command(
      "commit_local_stt",
      [system](App& app, std::shared_ptr<PipelineState> pipeline, std::shared_ptr<speech_models::WhisperState> whisper,
         std::shared_ptr<PartialTranscriptState> partial, std::shared_ptr<LocalSttCancelFlag>,
         std::optional<std::string> language, std::optional<std::string> press_id,
         std::optional<std::uint64_t> press_ts, std::optional<std::uint64_t> release_ts, std::optional<std::int64_t>,
         std::optional<std::string>, std::optional<std::string>) {
        // The flag and the last three are accepted and not used.
        return commit_local_stt(app, std::move(pipeline), std::move(whisper), std::move(partial),
                                CommitArgs{std::move(language), std::move(press_id), press_ts, release_ts}, system);
      },
      state<PipelineState>("pipeline"), state<speech_models::WhisperState>("whisperState"),
      state<PartialTranscriptState>("partialState"), state<LocalSttCancelFlag>("cancelState"), opt(text("language")),
      opt(text("pressId")), opt(u64("hotkeyPressTs")), opt(u64("hotkeyReleaseTs")), opt(i64("clientStartTs")),
      opt(text("pendingAskRequestId")), opt(text("pendingAskHost"))));
  rows.push_back(async_command(
      "transcribe_local_only",
      [system](App& app, std::optional<std::string> language, std::shared_ptr<PipelineState> pipeline,
               std::shared_ptr<speech_models::WhisperState> whisper, std::shared_ptr<PartialTranscriptState> partial) {
        return transcribe_local_only(app, std::move(pipeline), std::move(whisper), std::move(partial),
                                     std::move(language), system);
      },
      opt(text("language")), state<PipelineState>("pipeline"), state<speech_models::WhisperState>("whisperState"),
      state<PartialTranscriptState>("partialState")));
  return rows;
}

}  // namespace kavo::voice_pipeline
