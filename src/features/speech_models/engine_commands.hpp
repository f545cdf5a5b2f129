// The rows of the local engine: whisper_load_model, whisper_transcribe,
// whisper_benchmark, whisper_self_test and transcribe_debug_wav.
#pragma once

#include <vector>

#include "platform/shell/commands.hpp"
#include "runtime/runtime.hpp"

namespace kavo::speech_models {

struct EngineCommandDeps {
  runtime::Executor blocking;  // model loads run here (inline when empty)
};

std::vector<platform::shell::CommandRow> speech_engine_commands(EngineCommandDeps deps);

}  // namespace kavo::speech_models
