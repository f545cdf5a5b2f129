// The voice pipeline's commands.
#pragma once

#include <vector>

#include "platform/shell/commands.hpp"

namespace kavo::voice_pipeline {

// cancel_local_stt and reset_local_stt_cancel.
std::vector<platform::shell::CommandRow> voice_pipeline_commands();

}  // namespace kavo::voice_pipeline
