// Loading a model into WhisperState: the explicit load of `whisper_load_model`, and the
// on-demand load of the configured model that local transcription and the local commit run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "features/speech_models/whisper_state.hpp"
#include "platform/shell/command_call.hpp"
#include "platform/shell/shell.hpp"
#include "runtime/runtime.hpp"

namespace kavo::platform::sysinfo {
class SystemInfo;
}

namespace kavo::speech_models {

// Approximate memory need in megabytes, by catalogue index.
std::uint32_t model_ram_mb(WhisperModelId model);

// Parses the short id, loads its file on `blocking` with no lock held, then fills the
// slot: {"is_multilingual", "model_id" (as given), "ram_mb"}. Failures: "invalid model
// id: {}", the runtime's text for a failed join, the engine's error text.
runtime::Task<platform::shell::CommandResult> whisper_load_model(platform::shell::App& app,
                                                                 std::shared_ptr<WhisperState> state,
                                                                 std::string model_id, runtime::Executor blocking);

struct OnDemandLoad {
  enum class Outcome {
    Loaded,       // the slot is filled
    FileMissing,  // no metadata for `path`
    JoinFailed,   // `detail`: the runtime's text
    LoadFailed,   // `detail`: the engine's error text
  };
  Outcome outcome = Outcome::Loaded;
  std::filesystem::path path;
  std::string detail;
};

// For a caller that holds `state.lock` and found `loaded` false: the configured model of
// `data_dir` (selected, else recommended for `system`; nullptr: a machine that tells
// nothing), its file checked for metadata only (a folder passes), loaded on `blocking`
// while the lock stays held, and the slot filled on success.
runtime::Task<OnDemandLoad> load_configured_model(WhisperState& state, std::filesystem::path data_dir,
                                                  const platform::sysinfo::SystemInfo* system,
                                                  runtime::Executor blocking);

}  // namespace kavo::speech_models
