// The voice pipeline's commands.
#pragma once

#include <vector>

#include "platform/shell/commands.hpp"

namespace kavo::voice_pipeline {

// start_mic, stop_mic, start_pre_roll, stop_pre_roll, snapshot_pre_roll_on_press,
// commit_local_stt, cancel_local_stt and reset_local_stt_cancel.
std::vector<platform::shell::CommandRow> voice_pipeline_commands();

}  // namespace kavo::voice_pipeline
