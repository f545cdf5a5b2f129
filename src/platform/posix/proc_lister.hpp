// The running processes read from a /proc tree. Wine and Proton processes are reported
// with the Windows-side executable path their command line names, when it names one.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/process/process_lister.hpp"

namespace kavo::platform::posix {

class ProcLister final : public process::ProcessLister {
public:
  // `root` is a folder laid out like /proc (pid folders, stat, statm, comm, exe, cmdline).
  explicit ProcLister(std::filesystem::path root = "/proc");
  std::vector<process::ProcessInfo> list_processes() const override;

private:
  std::filesystem::path root_;
};

// The Windows executable path of a Wine process: argv[0] when the exe is a Wine loader
// ("wine", "wine64", "wine-preloader", "wine64-preloader") and argv[0] reads like
// "X:\...\name.exe" ("/" accepted too).
std::optional<std::string> wine_windows_path(std::string_view exe_path, std::string_view cmdline);

// The start time in clock ticks since boot (field 22 of a stat line; the name in
// parentheses may hold spaces and parentheses).
std::optional<std::uint64_t> stat_start_ticks(std::string_view stat_line);

}  // namespace kavo::platform::posix
