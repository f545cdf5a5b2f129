// A snapshot of the running processes: what the game detector looks at.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/process/process_launcher.hpp"

namespace kavo::platform::process {

struct ProcessInfo {
  Pid pid = 0;
  std::string name;                            // the executable's file name, whole (bytes as reported)
  std::optional<std::string> executable_path;  // absent when it cannot be read
  std::uint64_t start_time_s = 0;              // seconds since 1970; 0 when unknown
  std::uint64_t memory_bytes = 0;              // resident set
  // A program run by Wine or Proton whose command line names it by a Windows path
  // ("C:\Games\x.exe"): that path; executable_path is then that file on this host (the
  // Windows path when it cannot be mapped). Named by a host path, only executable_path is set.
  std::optional<std::string> windows_path;
  bool operator==(const ProcessInfo&) const = default;
};

class ProcessLister {
public:
  virtual ~ProcessLister() = default;
  // Every process that could be read, in the system's order. A process that ends while
  // it is read is left out or reported with what was read; never fails.
  virtual std::vector<ProcessInfo> list_processes() const = 0;
};

}  // namespace kavo::platform::process
