// The running processes read from a /proc tree, each named by its executable's whole file
// name (the kernel's name stops at 15 bytes). Wine and Proton processes are reported with
// the program their command line names: the host file it stands for, and its Windows path
// when the command line gives one.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/process/process_lister.hpp"

namespace kavo::platform::posix {

class ProcLister final : public process::ProcessLister {
public:
  // `root` is a folder laid out like /proc (pid folders, stat, statm, comm, exe, cmdline).
  explicit ProcLister(std::filesystem::path root = "/proc");
  ~ProcLister() override;
  ProcLister(const ProcLister&) = delete;
  ProcLister& operator=(const ProcLister&) = delete;
  // Each call reads every stat line afresh. Stat files stay open between calls (up to a
  // quarter of the descriptor limit) and are read again from their start. The exe link
  // (kernel threads have none) is read again unless the process's kept stat file shows the
  // same kernel name and program image as when it was read: the image moves on every exec.
  // What a process's command line and environment gave (Wine paths, whole names) is kept
  // from the previous call while the process has the same start time, kernel name and link.
  std::vector<process::ProcessInfo> list_processes() const override;

private:
  struct Derived {
    std::uint64_t start_ticks = 0;
    std::string comm;
    std::string link;  // the exe link as read; empty when it could not be read
    std::string name;
    std::optional<std::string> executable_path;
    std::optional<std::string> windows_path;
  };
  std::filesystem::path root_;
  mutable std::mutex mutex_;  // one pass at a time, over `derived_`
  mutable std::unordered_map<std::uint32_t, Derived> derived_;  // by pid, from the previous pass
  mutable std::size_t last_count_ = 0;                          // processes the previous pass listed
  // Where a program's image lies in memory (stat fields 26-28 and 48-51: code, stack,
  // arguments, environment): set anew by each exec, at random places where addresses are
  // randomised; all zero but the code's two when the process may not be traced.
  using ProgramImage = std::array<std::uint64_t, 7>;
  // Open stat files by pid, with the pass that last read each: one that no longer reads
  // belongs to a process that ended (its pid may now be another's). With them, the exe link
  // as read, and the kernel name and image it was read under (no link: empty).
  struct OpenStat {
    int fd = -1;
    std::uint64_t pass = 0;
    std::string link;
    std::string comm;
    ProgramImage image{};
  };
  mutable std::unordered_map<std::uint32_t, OpenStat> stat_files_;
  mutable std::uint64_t passes_ = 0;
  std::size_t max_open_ = 0;
};

// The program a Wine process runs, as its command line names it: argv[0] when the exe is a
// Wine loader ("wine", "wine64", "wine-preloader", "wine64-preloader") and argv[0] names an
// ".exe" (any case) by a Windows path, a host path or a path relative to the working folder.
std::optional<std::string> wine_program_argument(std::string_view exe_path, std::string_view cmdline);

// "X:\..." or "X:/...".
bool is_windows_drive_path(std::string_view path);

// wine_program_argument when it reads like "X:\...\name.exe" ("/" accepted too).
std::optional<std::string> wine_windows_path(std::string_view exe_path, std::string_view cmdline);

// The host path of a program argument that is no Windows path: as it is when absolute, else
// joined to the process's working folder `cwd` (nullopt without an absolute one); "." and
// ".." taken out.
std::optional<std::string> wine_unix_path(std::string_view argument, std::string_view cwd);

// The variables of a process's environment that say where its Wine prefix is.
struct WineEnvironment {
  std::optional<std::string> wineprefix;              // WINEPREFIX
  std::optional<std::string> steam_compat_data_path;  // STEAM_COMPAT_DATA_PATH (Proton: <that>/pfx)
  std::optional<std::string> home;                    // HOME (Wine's default prefix: ~/.wine)
};
// Reads them from NUL-separated NAME=value text (/proc/<pid>/environ).
WineEnvironment wine_environment(std::string_view environ_text);

// The host path of a Windows path inside a Wine prefix: a drive is the prefix's
// dosdevices/<letter>: link (without one: drive_c for C:, the host's root for Z:). The
// prefix is WINEPREFIX, else the Steam compatdata folder's pfx, else ~/.wine. nullopt
// when the drive does not map.
std::optional<std::string> wine_host_path(std::string_view windows_path, const WineEnvironment& env);

// The whole file name of a process whose kernel name `comm` may be cut at 15 bytes: the
// last component of `candidate` (the executable's path, or argv[0]) when it begins with
// `comm`; otherwise `comm`.
std::string whole_name(std::string_view comm, std::string_view candidate);

// The start time in clock ticks since boot (field 22 of a stat line; the name in
// parentheses may hold spaces and parentheses).
std::optional<std::uint64_t> stat_start_ticks(std::string_view stat_line);

}  // namespace kavo::platform::posix
