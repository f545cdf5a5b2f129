#include "features/voice_pipeline/commands.hpp"

#include "features/voice_pipeline/local_stt_cancel.hpp"

namespace kavo::voice_pipeline {

using namespace platform::shell;

std::vector<CommandRow> voice_pipeline_commands() {
  std::vector<CommandRow> rows;
  rows.push_back(sync_command("cancel_local_stt", &cancel_local_stt, state<LocalSttCancelFlag>("cancelState")));
  rows.push_back(
      sync_command("reset_local_stt_cancel", &reset_local_stt_cancel, state<LocalSttCancelFlag>("cancelState")));
  return rows;
}

}  // namespace kavo::voice_pipeline
