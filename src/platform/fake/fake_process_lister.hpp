// A process list that answers what the test set.
#pragma once

#include <mutex>
#include <vector>

#include "platform/process/process_lister.hpp"

namespace kavo::platform::fake {

class FakeProcessLister final : public process::ProcessLister {
public:
  std::vector<process::ProcessInfo> list_processes() const override;
  void set_processes(std::vector<process::ProcessInfo> processes);

private:
  mutable std::mutex mutex_;
  std::vector<process::ProcessInfo> processes_;
};

}  // namespace kavo::platform::fake
