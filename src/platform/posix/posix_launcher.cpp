#include "platform/posix/posix_launcher.hpp"

#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace kavo::platform::posix {

namespace fs = std::filesystem;

namespace {

std::string errno_text(int err) { return std::error_code(err, std::system_category()).message(); }

bool has_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

// Waits for the child on a thread of its own, so its exit status is collected
// whenever it ends and no zombie is left behind.
void reap_in_background(pid_t pid) {
  try {
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the child is collected by nobody until we exit.
  }
}

class SpawnSetup {
public:
  SpawnSetup() {
    ::posix_spawn_file_actions_init(&actions_);
    ::posix_spawnattr_init(&attr_);
  }
  ~SpawnSetup() {
    ::posix_spawn_file_actions_destroy(&actions_);
    ::posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // New session, no blocked signals, default dispositions, only the standard
  // handles inherited, and the working folder when given.
  int prepare(const std::optional<fs::path>& working_dir) {
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    if (int rc = ::posix_spawnattr_setsigmask(&attr_, &none)) return rc;
    if (int rc = ::posix_spawnattr_setsigdefault(&attr_, &all)) return rc;
    if (int rc = ::posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF))
      return rc;
    if (int rc = ::posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1)) return rc;
    if (working_dir) {
      if (int rc = ::posix_spawn_file_actions_addchdir_np(&actions_, working_dir->c_str())) return rc;
    }
    return 0;
  }

  posix_spawn_file_actions_t* actions() { return &actions_; }
  posix_spawnattr_t* attr() { return &attr_; }

private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
};

// Starts `file` with `argv` (argv[0] included); `search_path` looks `file` up on PATH.
std::expected<pid_t, std::string> start_detached(const std::string& file, bool search_path,
                                                 const std::vector<std::string>& argv,
                                                 const std::optional<fs::path>& working_dir) {
  if (has_nul(file) || (working_dir && has_nul(working_dir->native()))) return std::unexpected(errno_text(EINVAL));
  std::vector<char*> ptrs;
  ptrs.reserve(argv.size() + 1);
  for (const auto& a : argv) {
    if (has_nul(a)) return std::unexpected(errno_text(EINVAL));
    ptrs.push_back(const_cast<char*>(a.c_str()));
  }
  ptrs.push_back(nullptr);

  SpawnSetup setup;
  if (int rc = setup.prepare(working_dir)) return std::unexpected(errno_text(rc));
  pid_t pid = 0;
  const int rc = search_path ? ::posix_spawnp(&pid, file.c_str(), setup.actions(), setup.attr(), ptrs.data(), environ)
                             : ::posix_spawn(&pid, file.c_str(), setup.actions(), setup.attr(), ptrs.data(), environ);
  if (rc != 0) return std::unexpected(errno_text(rc));
  reap_in_background(pid);
  return pid;
}

}  // namespace

PosixLauncher::PosixLauncher(std::string opener) : opener_(std::move(opener)) {}

std::expected<process::Pid, std::string> PosixLauncher::spawn(const fs::path& program,
                                                              const std::vector<std::string>& args,
                                                              const std::optional<fs::path>& working_dir) {
  // Absolute, so a relative program path still names the same file after the chdir.
  std::error_code ec;
  fs::path file = fs::absolute(program, ec);
  if (ec) return std::unexpected(ec.message());
  std::vector<std::string> argv;
  argv.reserve(args.size() + 1);
  argv.push_back(program.string());
  argv.insert(argv.end(), args.begin(), args.end());
  auto pid = start_detached(file.string(), false, argv, working_dir);
  if (!pid) return std::unexpected(pid.error());
  return static_cast<process::Pid>(*pid);
}

std::expected<void, std::string> PosixLauncher::open_uri(std::string_view uri) {
  // An argument starting with '-' would be taken as an option by the opener.
  if (uri.empty() || uri.front() == '-') return std::unexpected(errno_text(EINVAL));
  auto pid = start_detached(opener_, true, {opener_, std::string(uri)}, std::nullopt);
  if (!pid) return std::unexpected(pid.error());
  return {};
}

}  // namespace kavo::platform::posix
