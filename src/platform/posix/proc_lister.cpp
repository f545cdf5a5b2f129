#include "platform/posix/proc_lister.hpp"
#include "util/text.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cctype>
#include <charconv>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

namespace kavo::platform::posix {

namespace fs = std::filesystem;

namespace {

// A file below the /proc folder `dir_fd`, up to `limit` bytes; nullopt when it cannot be
// opened or read.
std::optional<std::string> read_at(int dir_fd, const std::string& relative, std::size_t limit) {
  const int fd = ::openat(dir_fd, relative.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::string out;
  char buf[4096];
  bool failed = false;
  while (out.size() < limit) {
    const std::size_t want = std::min(sizeof buf, limit - out.size());
    const ssize_t n = ::read(fd, buf, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed = true;
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
    // /proc hands a file over in one read; a short one is its end (no second call to learn it).
    if (static_cast<std::size_t>(n) < want) break;
  }
  ::close(fd);
  if (failed) return std::nullopt;
  return out;
}

// The stat line of an open stat file, read from its start (a /proc file is made anew by
// each read, so a file kept open reads afresh); false when it no longer reads.
bool read_stat(int fd, std::string& out) {
  char buf[4096];
  ssize_t n = 0;
  do n = ::pread(fd, buf, sizeof buf, 0);
  while (n < 0 && errno == EINTR);
  out.assign(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
  return n > 0;
}

// The stat files a lister keeps open: a quarter of the descriptor limit, so the rest of the
// app keeps the other three.
std::size_t open_stat_budget() {
  ::rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  constexpr rlim_t kMost = 4096;
  return static_cast<std::size_t>(limit.rlim_cur == RLIM_INFINITY ? kMost : std::min(limit.rlim_cur / 4, kMost));
}

// Small /proc files only; a longer one is cut.
std::optional<std::string> read_small(const fs::path& path, std::size_t limit = 64 * 1024) {
  return read_at(AT_FDCWD, path.string(), limit);
}

std::optional<std::uint64_t> to_u64(std::string_view s) {
  std::uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p == s.data()) return std::nullopt;
  return v;
}

std::optional<std::uint32_t> pid_of(std::string_view name) {
  if (name.empty()) return std::nullopt;
  for (char c : name)
    if (c < '0' || c > '9') return std::nullopt;
  auto v = to_u64(name);
  if (!v || *v > 0xFFFFFFFFull) return std::nullopt;
  return static_cast<std::uint32_t>(*v);
}

// "btime" of the stat file: the boot time in seconds since 1970.
std::optional<std::uint64_t> boot_time(const fs::path& root) {
  auto text = read_small(root / "stat", 1024 * 1024);
  if (!text) return std::nullopt;
  const auto pos = text->find("\nbtime ");
  if (pos == std::string::npos) return std::nullopt;
  const auto begin = pos + 7;
  const auto end = text->find('\n', begin);
  return to_u64(std::string_view(*text).substr(begin, end == std::string::npos ? std::string::npos : end - begin));
}

std::string_view base_name(std::string_view path) {
  const void* at = path.empty() ? nullptr : ::memrchr(path.data(), '/', path.size());
  return at ? path.substr(static_cast<std::size_t>(static_cast<const char*>(at) - path.data()) + 1) : path;
}

std::string_view windows_base_name(std::string_view path) {
  const auto pos = path.find_last_of("/\\");
  return pos == std::string_view::npos ? path : path.substr(pos + 1);
}

// Where the name of a stat line ends: its last ')' (searched from the end in one call).
std::size_t name_end(std::string_view line) {
  const void* at = line.empty() ? nullptr : ::memrchr(line.data(), ')', line.size());
  return at ? static_cast<std::size_t>(static_cast<const char*>(at) - line.data()) : std::string_view::npos;
}

// The numeric fields of a stat line, read in ascending order in one scan; the name in
// parentheses may hold spaces and parentheses.
class StatFields {
public:
  explicit StatFields(std::string_view line) {
    const auto close = name_end(line);
    if (close == std::string_view::npos) return;
    // The fields are the runs between spaces, up to the first line break.
    p_ = line.data() + close + 1;
    end_ = line.data() + line.size();
    if (const void* at = ::memchr(p_, '\n', static_cast<std::size_t>(end_ - p_))) end_ = static_cast<const char*>(at);
  }

  // Field `n` (1-based), after every field asked for before it.
  std::optional<std::uint64_t> at(int n) {
    // Eight bytes at a time while the field `n` does not begin in them: a field begins at a
    // byte that is no space and follows a space.
    if constexpr (std::endian::native == std::endian::little) {
      constexpr std::uint64_t kHigh = 0x8080808080808080ull;
      constexpr std::uint64_t kLow = 0x7F7F7F7F7F7F7F7Full;
      for (std::uint64_t word = 0; end_ - p_ >= 8; p_ += 8) {
        std::memcpy(&word, p_, sizeof word);
        const std::uint64_t t = word ^ 0x2020202020202020ull;
        const std::uint64_t spaces = ~(((t & kLow) + kLow) | t | kLow);  // 0x80 in each space byte
        const std::uint64_t starts = ~spaces & kHigh & ((spaces << 8) | (after_space_ ? 0x80u : 0u));
        // One bit per starting byte: the multiply adds the bytes up into the top one.
        const int begun = static_cast<int>(((starts >> 7) * 0x0101010101010101ull) >> 56);
        if (field_ + begun >= n) break;
        field_ += begun;
        after_space_ = (spaces >> 63) != 0;
      }
    }
    while (p_ != end_) {
      if (*p_ == ' ') {
        after_space_ = true;
        ++p_;
        continue;
      }
      const char* start = p_;
      while (p_ != end_ && *p_ != ' ') ++p_;
      if (!after_space_) continue;  // the rest of a field counted above
      after_space_ = false;
      if (++field_ == n) return to_u64(std::string_view(start, static_cast<std::size_t>(p_ - start)));
    }
    return std::nullopt;
  }

private:
  const char* p_ = nullptr;
  const char* end_ = nullptr;
  int field_ = 2;
  bool after_space_ = true;  // the name's ')' parts it from the first field like a space
};

// Field 9 of a stat line holds the task's flags; this one marks a kernel thread, which runs
// no program: no exe link, an empty command line.
constexpr std::uint64_t kKernelThread = 0x00200000;  // PF_KTHREAD

bool is_wine_loader(std::string_view exe_path) {
  const auto base = base_name(exe_path);
  return base == "wine" || base == "wine64" || base == "wine-preloader" || base == "wine64-preloader";
}

// The file a host path names with every link resolved; the path as given when it does not resolve.
std::string resolved_file(const std::string& path) {
  std::error_code ec;
  auto real = fs::canonical(path, ec);
  return ec ? path : real.string();
}

// The kernel keeps 15 bytes of a name (TASK_COMM_LEN less the NUL).
constexpr std::size_t kCommBytes = 15;

// What the exe link of a program whose file was removed ends with.
constexpr std::string_view kDeleted = " (deleted)";

}  // namespace

WineEnvironment wine_environment(std::string_view text) {
  WineEnvironment env;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t end = std::min(text.find('\0', i), text.size());
    const std::string_view entry = text.substr(i, end - i);
    auto take = [&](std::string_view name, std::optional<std::string>& out) {
      if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=')
        out = std::string(entry.substr(name.size() + 1));
    };
    take("WINEPREFIX", env.wineprefix);
    take("STEAM_COMPAT_DATA_PATH", env.steam_compat_data_path);
    take("HOME", env.home);
    i = end + 1;
  }
  return env;
}

namespace {

// A prefix's dosdevices links as they resolved, within one pass (nullopt: they did not).
using DriveLinks = std::unordered_map<std::string, std::optional<std::string>>;

std::optional<std::string> host_path(std::string_view windows_path, const WineEnvironment& env, DriveLinks* drives) {
  if (windows_path.size() < 3 || windows_path[1] != ':') return std::nullopt;
  const char drive = static_cast<char>(std::tolower(static_cast<unsigned char>(windows_path[0])));
  if (drive < 'a' || drive > 'z') return std::nullopt;
  std::string rest(windows_path.substr(2));
  std::ranges::replace(rest, '\\', '/');
  if (rest.empty() || rest.front() != '/') return std::nullopt;

  fs::path prefix;
  if (env.wineprefix && !env.wineprefix->empty()) prefix = *env.wineprefix;
  else if (env.steam_compat_data_path && !env.steam_compat_data_path->empty()) prefix = fs::path(*env.steam_compat_data_path) / "pfx";
  else if (env.home && !env.home->empty()) prefix = fs::path(*env.home) / ".wine";
  else if (drive == 'z') return rest;  // Wine's own default for Z:
  else return std::nullopt;

  const fs::path link = prefix / "dosdevices" / (std::string(1, drive) + ":");
  std::optional<std::string> resolved;
  const auto known = drives ? drives->find(link.native()) : DriveLinks::iterator();
  if (drives && known != drives->end()) {
    resolved = known->second;
  } else {
    std::error_code ec;
    const fs::path real = fs::canonical(link, ec);
    if (!ec) resolved = real.native();
    if (drives) drives->emplace(link.native(), resolved);
  }
  fs::path root;
  if (resolved) {
    root = std::move(*resolved);
  } else if (drive == 'c') {
    root = prefix / "drive_c";
  } else if (drive == 'z') {
    root = "/";
  } else {
    return std::nullopt;
  }
  std::string host = root.string();
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  return host == "/" ? rest : host + rest;
}

}  // namespace

std::optional<std::string> wine_host_path(std::string_view windows_path, const WineEnvironment& env) {
  return host_path(windows_path, env, nullptr);
}

std::string whole_name(std::string_view comm, std::string_view candidate) {
  const std::string_view base = base_name(candidate);
  if (comm.empty() && !base.empty()) return std::string(base);
  if (comm.size() == kCommBytes && base.size() > kCommBytes && base.starts_with(comm)) return std::string(base);
  return std::string(comm);
}

std::optional<std::string> wine_program_argument(std::string_view exe_path, std::string_view cmdline) {
  if (!is_wine_loader(exe_path)) return std::nullopt;
  const std::string_view argv0 = cmdline.substr(0, cmdline.find('\0'));
  const std::string_view name = windows_base_name(argv0);
  if (name.size() < 5 || !util::ascii_iequal(name.substr(name.size() - 4), ".exe")) return std::nullopt;
  return std::string(argv0);
}

bool is_windows_drive_path(std::string_view path) {
  if (path.size() < 4 || path[1] != ':' || (path[2] != '\\' && path[2] != '/')) return false;
  const char d = path[0];
  return (d >= 'a' && d <= 'z') || (d >= 'A' && d <= 'Z');
}

std::optional<std::string> wine_windows_path(std::string_view exe_path, std::string_view cmdline) {
  auto program = wine_program_argument(exe_path, cmdline);
  if (!program || !is_windows_drive_path(*program)) return std::nullopt;
  return program;
}

std::optional<std::string> wine_unix_path(std::string_view argument, std::string_view cwd) {
  if (argument.empty() || is_windows_drive_path(argument)) return std::nullopt;
  fs::path path(argument);
  if (path.is_relative()) {
    if (cwd.empty() || cwd.front() != '/') return std::nullopt;
    path = fs::path(cwd) / path;
  }
  return path.lexically_normal().string();
}

std::optional<std::uint64_t> stat_start_ticks(std::string_view line) { return StatFields(line).at(22); }

ProcLister::ProcLister(fs::path root) : root_(std::move(root)), max_open_(open_stat_budget()) {}

ProcLister::~ProcLister() {
  for (const auto& [pid, file] : stat_files_) ::close(file.fd);
}

std::vector<process::ProcessInfo> ProcLister::list_processes() const {
  // One stat line and one link per process; the command line and environment only where
  // they are needed (Wine programs, names the kernel cut short and no link to read), and
  // then only when the previous pass did not read them for the same process.
  std::vector<process::ProcessInfo> out;
  const auto btime = boot_time(root_);
  const long ticks = sysconf(_SC_CLK_TCK);
  const long page = sysconf(_SC_PAGESIZE);

  DIR* dir = ::opendir(root_.c_str());
  if (dir == nullptr) return out;
  const std::lock_guard lock(mutex_);
  out.reserve(last_count_ + last_count_ / 8 + 16);
  std::unordered_map<std::uint32_t, Derived> derived;
  DriveLinks drives;
  const int dir_fd = ::dirfd(dir);
  const std::uint64_t pass = ++passes_;
  std::string name;
  std::string stat;  // each process's stat line in turn
  while (const dirent* entry = ::readdir(dir)) {
    const auto pid = pid_of(entry->d_name);
    if (!pid) continue;
    name.assign(entry->d_name);
    const std::size_t name_size = name.size();
    auto at = [&](const char* file) -> const std::string& {
      name.resize(name_size);
      name += file;
      return name;
    };

    // The stat line is the one file every live process has: without it the process is gone.
    // A file kept open that reads no more was a process that ended: its pid is opened anew.
    const auto kept = stat_files_.find(*pid);
    OpenStat* file = nullptr;  // this process's kept file, when it has one
    if (kept != stat_files_.end()) {
      if (read_stat(kept->second.fd, stat)) {
        kept->second.pass = pass;
        file = &kept->second;
      } else {
        ::close(kept->second.fd);
        stat_files_.erase(kept);
      }
    }
    if (file == nullptr) {
      const int fd = ::openat(dir_fd, at("/stat").c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
      if (fd < 0) continue;
      if (!read_stat(fd, stat)) {
        ::close(fd);
        continue;
      }
      if (stat_files_.size() < max_open_) file = &stat_files_.emplace(*pid, OpenStat{fd, pass}).first->second;
      else ::close(fd);
    }

    process::ProcessInfo info;
    info.pid = *pid;
    const auto open = stat.find('(');
    const auto close = name_end(stat);
    if (open != std::string::npos && close != std::string::npos && close > open)
      info.name.assign(stat, open + 1, close - open - 1);
    StatFields fields(stat);
    const auto flags = fields.at(9);
    const auto start_ticks = fields.at(22);
    const auto rss_pages = fields.at(24);
    const bool kernel_thread = flags && (*flags & kKernelThread) != 0;
    ProgramImage image{};
    bool image_shown = true;
    for (std::size_t i = 0; const int n : {26, 27, 28, 48, 49, 50, 51}) {
      const auto v = fields.at(n);
      image_shown = image_shown && v.has_value();
      image[i++] = v.value_or(0);
    }
    image_shown = image_shown && image[2] != 0;  // the stack's place is shown to who may trace

    // The link read under the same kernel name and image is the program still running: an
    // exec would have moved the image. Otherwise it is read.
    char link[PATH_MAX];
    std::string_view link_text;
    if (file != nullptr && image_shown && !file->link.empty() && file->image == image && file->comm == info.name) {
      link_text = file->link;
    } else {
      const ssize_t link_len = kernel_thread ? -1 : ::readlinkat(dir_fd, at("/exe").c_str(), link, sizeof link);
      if (link_len > 0 && static_cast<std::size_t>(link_len) < sizeof link)
        link_text = std::string_view(link, static_cast<std::size_t>(link_len));
      if (file != nullptr) {
        if (image_shown && !link_text.empty()) {
          file->link.assign(link_text);
          file->comm = info.name;
          file->image = image;
        } else {
          file->link.clear();
        }
      }
    }
    const bool has_link = !link_text.empty();
    const bool wine = has_link && is_wine_loader(link_text.substr(0, link_text.size() - (link_text.ends_with(kDeleted) ? kDeleted.size() : 0)));
    const bool needs_cmdline =
        wine || (!has_link && !kernel_thread && (info.name.size() >= kCommBytes || info.name.empty()));

    // What the previous pass derived for this very process.
    const auto known = needs_cmdline && start_ticks ? derived_.find(*pid) : derived_.end();
    if (known != derived_.end() && known->second.start_ticks == *start_ticks && known->second.comm == info.name &&
        known->second.link == link_text) {
      info.name = known->second.name;
      info.executable_path = known->second.executable_path;
      info.windows_path = known->second.windows_path;
      derived.insert(derived_.extract(known));
    } else if (has_link) {
      std::string_view path = link_text;
      if (path.ends_with(kDeleted)) path.remove_suffix(kDeleted.size());
      const std::string comm = wine ? info.name : std::string();
      info.name = whole_name(info.name, path);
      info.executable_path = std::string(path);
      if (wine) {
        const auto cmdline = read_at(dir_fd, at("/cmdline"), 64 * 1024);
        const auto program = cmdline ? wine_program_argument(path, *cmdline) : std::nullopt;
        if (program && is_windows_drive_path(*program)) {
          // Wine keeps the program's environment: it tells the prefix.
          const auto environ_text = read_at(dir_fd, at("/environ"), 256 * 1024);
          const auto env = environ_text ? wine_environment(*environ_text) : WineEnvironment{};
          info.name = std::string(windows_base_name(*program));
          const auto host = host_path(*program, env, &drives);
          info.executable_path = host ? resolved_file(*host) : *program;
          info.windows_path = *program;
        } else if (program) {
          // A host path as the user typed it; a relative one is from the process's working folder.
          std::string cwd;
          if (!program->starts_with('/')) {
            char dir_link[PATH_MAX];
            const ssize_t n = ::readlinkat(dir_fd, at("/cwd").c_str(), dir_link, sizeof dir_link);
            if (n > 0 && static_cast<std::size_t>(n) < sizeof dir_link) cwd.assign(dir_link, static_cast<std::size_t>(n));
          }
          if (auto host = wine_unix_path(*program, cwd)) {
            info.name = std::string(base_name(*host));
            info.executable_path = resolved_file(*host);
          }
        }
        if (start_ticks)
          derived.emplace(*pid, Derived{*start_ticks, comm, std::string(link_text), info.name, info.executable_path,
                                        info.windows_path});
      }
    } else if (needs_cmdline) {
      const std::string comm = info.name;
      if (auto cmdline = read_at(dir_fd, at("/cmdline"), 64 * 1024))
        info.name = whole_name(info.name, std::string_view(*cmdline).substr(0, cmdline->find('\0')));
      if (start_ticks) derived.emplace(*pid, Derived{*start_ticks, comm, {}, info.name, std::nullopt, std::nullopt});
    }

    if (start_ticks && btime && ticks > 0) info.start_time_s = *btime + *start_ticks / static_cast<std::uint64_t>(ticks);
    if (rss_pages && page > 0) info.memory_bytes = *rss_pages * static_cast<std::uint64_t>(page);
    out.push_back(std::move(info));
  }
  ::closedir(dir);
  // The stat files of processes no longer listed.
  std::erase_if(stat_files_, [&](const auto& entry) {
    if (entry.second.pass == pass) return false;
    ::close(entry.second.fd);
    return true;
  });
  derived_ = std::move(derived);
  last_count_ = out.size();
  return out;
}

}  // namespace kavo::platform::posix
