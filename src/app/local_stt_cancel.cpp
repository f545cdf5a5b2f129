#include "app/local_stt_cancel.hpp"

namespace kavo::app {

platform::shell::CommandResult cancel_local_stt(platform::shell::App&, std::shared_ptr<LocalSttCancelFlag> flag) {
  flag->cancelled.store(true, std::memory_order_relaxed);
  return util::Json(nullptr);
}

platform::shell::CommandResult reset_local_stt_cancel(platform::shell::App&,
                                                      std::shared_ptr<LocalSttCancelFlag> flag) {
  flag->cancelled.store(false, std::memory_order_relaxed);
  return util::Json(nullptr);
}

}  // namespace kavo::app
