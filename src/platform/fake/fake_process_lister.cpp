#include "platform/fake/fake_process_lister.hpp"

namespace kavo::platform::fake {

std::vector<process::ProcessInfo> FakeProcessLister::list_processes() const {
  std::lock_guard lock(mutex_);
  return processes_;
}

void FakeProcessLister::set_processes(std::vector<process::ProcessInfo> processes) {
  std::lock_guard lock(mutex_);
  processes_ = std::move(processes);
}

}  // namespace kavo::platform::fake
