// The cancel flag of a local turn and its two commands. Nothing reads the flag
// during a commit; it only keeps the last value stored.
#pragma once

#include <atomic>
#include <memory>

#include "platform/shell/shell.hpp"
#include "platform/shell/command_call.hpp"

namespace kavo::voice_pipeline {

// Managed state under the key `cancelState`; false at start.
struct LocalSttCancelFlag {
  std::atomic<bool> cancelled{false};
};

// Store true / false (relaxed atomic stores); both answer null.
platform::shell::CommandResult cancel_local_stt(platform::shell::App& app, std::shared_ptr<LocalSttCancelFlag> flag);
platform::shell::CommandResult reset_local_stt_cancel(platform::shell::App& app,
                                                      std::shared_ptr<LocalSttCancelFlag> flag);

}  // namespace kavo::voice_pipeline
