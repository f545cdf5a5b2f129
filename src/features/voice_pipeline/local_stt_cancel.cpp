/*
 * Sets or clears one shared flag and answers null at once, without waiting for any work.
 */
#include "features/voice_pipeline/local_stt_cancel.hpp"
#include "platform/shell/command_call.hpp"

namespace kavo::voice_pipeline {

platform::shell::CommandResult cancel_local_stt(platform::shell::App&, std::shared_ptr<LocalSttCancelFlag> flag) {
  // Relaxed order is enough because the flag publishes no other data.
  flag->cancelled.store(true, std::memory_order_relaxed);
  return util::Json(nullptr);
}

platform::shell::CommandResult reset_local_stt_cancel(platform::shell::App&,
                                                      std::shared_ptr<LocalSttCancelFlag> flag) {
  flag->cancelled.store(false, std::memory_order_relaxed);
  return util::Json(nullptr);
}

}  // namespace kavo::voice_pipeline
