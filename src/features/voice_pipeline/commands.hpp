// The voice pipeline's commands.
#pragma once

#include <vector>

#include "platform/shell/commands.hpp"

namespace kavo::platform::sysinfo {
class SystemInfo;
}

namespace kavo::voice_pipeline {

struct VoicePipelineServices {
  const platform::sysinfo::SystemInfo* system = nullptr;  // the recommended model's facts; nullptr: nothing known
};

// start_mic, stop_mic, start_pre_roll, stop_pre_roll, snapshot_pre_roll_on_press,
// commit_local_stt, cancel_local_stt, reset_local_stt_cancel and transcribe_local_only.
std::vector<platform::shell::CommandRow> voice_pipeline_commands(VoicePipelineServices services = {});

}  // namespace kavo::voice_pipeline
