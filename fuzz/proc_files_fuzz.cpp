// The /proc readers over a real folder laid out like /proc: the input, cut at 0xFF bytes,
// gives a process's stat, statm, comm, cmdline and exe link and the system's stat and
// meminfo. A process with a stat line is listed once, with its pid; nothing else is listed;
// a second pass lists the same.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.hpp"
#include "platform/posix/proc_lister.hpp"
#include "platform/posix/system_info.hpp"

namespace fs = std::filesystem;

namespace {

const fs::path& root() {
  static const fs::path dir = fs::temp_directory_path() / ("kavo-fuzz-proc-" + std::to_string(::getpid()));
  return dir;
}

void put(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kavo::platform::posix;
  const auto text = kavo::fuzz::as_text(data, size);
  std::vector<std::string_view> parts;
  std::size_t at = 0;
  while (parts.size() < 6) {
    const auto cut = text.find('\xff', at);
    parts.push_back(text.substr(at, cut == std::string_view::npos ? std::string_view::npos : cut - at));
    if (cut == std::string_view::npos) break;
    at = cut + 1;
  }
  parts.resize(7);
  const auto& stat = parts[0];
  const auto& meminfo = parts[6];

  (void)stat_start_ticks(stat);
  (void)wine_windows_path(parts[4], parts[3]);
  (void)meminfo_total_bytes(meminfo);
  (void)language_tag_from_locale(parts[2]);

  std::error_code ec;
  const fs::path proc = root() / "4242";
  fs::create_directories(proc, ec);
  fs::create_directories(root() / "self", ec);  // not a pid folder
  fs::remove(proc / "exe", ec);
  put(proc / "stat", stat);
  put(proc / "statm", parts[1]);
  put(proc / "comm", parts[2]);
  put(proc / "cmdline", parts[3]);
  if (!parts[4].empty() && parts[4].find('\0') == std::string_view::npos) fs::create_symlink(std::string(parts[4]), proc / "exe", ec);
  put(root() / "stat", parts[5]);

  const ProcLister lister(root());
  const auto listed = lister.list_processes();
  // A second pass over the same files, with what the first one kept, lists the same.
  KAVO_FUZZ_CHECK(lister.list_processes() == listed);
  if (stat.empty()) {
    KAVO_FUZZ_CHECK(listed.empty());
  } else {
    KAVO_FUZZ_CHECK(listed.size() == 1 && listed[0].pid == 4242);
    KAVO_FUZZ_CHECK(listed[0].name.size() <= 4096);
  }
  return 0;
}
