#include "platform/posix/posix_launcher.hpp"
#include "util/os_error.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <poll.h>
#include <optional>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace kavo::platform::posix {

namespace fs = std::filesystem;

namespace {


bool has_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

// Waits for the child on a thread of its own, so its exit status is collected
// whenever it ends and no zombie is left behind. The future receives the wait
// status; it is invalid when no thread could be started.
std::future<int> reap_in_background(pid_t pid) {
  std::promise<int> exited;
  std::future<int> status = exited.get_future();
  try {
    std::thread([pid, exited = std::move(exited)]() mutable {
      int st = 0;
      pid_t r = 0;
      while ((r = ::waitpid(pid, &st, 0)) < 0 && errno == EINTR) {
      }
      exited.set_value(r == pid ? st : 0);
    }).detach();
  } catch (const std::system_error&) {
    return {};  // no thread to spare: the child is collected by nobody until we exit
  }
  return status;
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
  // handles inherited (stdout from `stdout_fd` when given), and the working folder when given.
  int prepare(const std::optional<fs::path>& working_dir, int stdout_fd = -1) {
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    if (int rc = ::posix_spawnattr_setsigmask(&attr_, &none)) return rc;
    if (int rc = ::posix_spawnattr_setsigdefault(&attr_, &all)) return rc;
    if (int rc = ::posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF))
      return rc;
    if (stdout_fd >= 0) {
      if (int rc = ::posix_spawn_file_actions_adddup2(&actions_, stdout_fd, STDOUT_FILENO)) return rc;
    }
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

struct Started {
  pid_t pid = 0;
  std::future<int> exited;  // the wait status, once the child has ended
};

// This process's environment with `extra` set over it ("NAME=value" texts).
std::vector<std::string> environment_with(const process::ExtraEnvironment& extra) {
  std::vector<std::string> out;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string_view entry(*e);
    const bool replaced = std::ranges::any_of(extra, [&](const auto& kv) {
      return entry.size() > kv.first.size() && entry.starts_with(kv.first) && entry[kv.first.size()] == '=';
    });
    if (!replaced) out.emplace_back(entry);
  }
  for (const auto& [name, value] : extra) out.push_back(name + "=" + value);
  return out;
}

// Starts `file` with `argv` (argv[0] included); `search_path` looks `file` up on PATH.
std::expected<Started, std::string> start_detached(const std::string& file, bool search_path,
                                                   const std::vector<std::string>& argv,
                                                   const std::optional<fs::path>& working_dir,
                                                   const process::ExtraEnvironment& extra_env = {},
                                                   int stdout_fd = -1) {
  if (has_nul(file) || (working_dir && has_nul(working_dir->native()))) return std::unexpected(util::os_error_text(EINVAL));
  std::vector<char*> ptrs;
  ptrs.reserve(argv.size() + 1);
  for (const auto& a : argv) {
    if (has_nul(a)) return std::unexpected(util::os_error_text(EINVAL));
    ptrs.push_back(const_cast<char*>(a.c_str()));
  }
  ptrs.push_back(nullptr);
  for (const auto& [name, value] : extra_env) {
    if (name.empty() || has_nul(name) || has_nul(value) || name.find('=') != std::string::npos)
      return std::unexpected(util::os_error_text(EINVAL));
  }
  std::vector<std::string> env_texts;
  std::vector<char*> env_ptrs;
  char** envp = environ;
  if (!extra_env.empty()) {
    env_texts = environment_with(extra_env);
    for (auto& e : env_texts) env_ptrs.push_back(e.data());
    env_ptrs.push_back(nullptr);
    envp = env_ptrs.data();
  }

  SpawnSetup setup;
  if (int rc = setup.prepare(working_dir, stdout_fd)) return std::unexpected(util::os_error_text(rc));
  pid_t pid = 0;
  const int rc = search_path ? ::posix_spawnp(&pid, file.c_str(), setup.actions(), setup.attr(), ptrs.data(), envp)
                             : ::posix_spawn(&pid, file.c_str(), setup.actions(), setup.attr(), ptrs.data(), envp);
  if (rc != 0) return std::unexpected(util::os_error_text(rc));
  return Started{pid, reap_in_background(pid)};
}

// An exit status in decimal, a death by signal as a shell shows it (128 + signal);
// nullopt for success.
std::optional<int> failure_code(int wait_status) {
  if (WIFEXITED(wait_status)) {
    const int code = WEXITSTATUS(wait_status);
    return code == 0 ? std::nullopt : std::optional<int>(code);
  }
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return std::nullopt;
}

// What `argv` (argv[0] looked up on PATH) writes on stdout, up to 64 KiB, when it ends
// with success within `wait`; nullopt otherwise (one still running is killed).
std::optional<std::string> output_within(const std::vector<std::string>& argv, std::chrono::milliseconds wait) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
  auto child = start_detached(argv.front(), true, argv, std::nullopt, {}, out[1]);
  ::close(out[1]);
  if (!child) {
    ::close(out[0]);
    return std::nullopt;
  }
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  bool ended = false;
  while (text.size() < 64 * 1024) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{out[0], POLLIN, 0};
    const int n = ::poll(&p, 1, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    char buf[4096];
    const ssize_t got = ::read(out[0], buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ended = got == 0;
      break;
    }
    text.append(buf, static_cast<std::size_t>(got));
  }
  ::close(out[0]);
  if (!ended) {
    ::kill(child->pid, SIGKILL);  // its reaper thread collects it
    return std::nullopt;
  }
  if (!child->exited.valid()) return std::nullopt;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (child->exited.wait_for(std::max(left, std::chrono::milliseconds(0))) != std::future_status::ready) {
    ::kill(child->pid, SIGKILL);
    return std::nullopt;
  }
  if (failure_code(child->exited.get())) return std::nullopt;
  return text;
}

// A URL scheme as the URL rules allow it: a letter, then letters, digits, "+", "-", ".".
bool is_scheme(std::string_view s) {
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  return !s.empty() && letter(s.front()) && std::ranges::all_of(s, [&](char c) {
    return letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
  });
}

}  // namespace

PosixLauncher::PosixLauncher(std::string opener, std::chrono::milliseconds opener_wait, std::string handler_query)
    : opener_(std::move(opener)), opener_wait_(opener_wait), handler_query_(std::move(handler_query)) {}

std::optional<bool> PosixLauncher::has_uri_handler(std::string_view scheme) {
  if (!is_scheme(scheme)) return false;
  auto out = output_within({handler_query_, "query", "default", "x-scheme-handler/" + std::string(scheme)}, opener_wait_);
  if (!out) return std::nullopt;
  return std::ranges::any_of(*out, [](char c) { return c != ' ' && c != '\n' && c != '\t' && c != '\r'; });
}

std::expected<process::Pid, std::string> PosixLauncher::spawn(const fs::path& program,
                                                              const std::vector<std::string>& args,
                                                              const std::optional<fs::path>& working_dir,
                                                              const process::ExtraEnvironment& extra_env) {
  // Absolute, so a relative program path still names the same file after the chdir.
  std::error_code ec;
  fs::path file = fs::absolute(program, ec);
  if (ec) return std::unexpected(util::os_error_text(ec));
  std::vector<std::string> argv;
  argv.reserve(args.size() + 1);
  argv.push_back(program.string());
  argv.insert(argv.end(), args.begin(), args.end());
  auto child = start_detached(file.string(), false, argv, working_dir, extra_env);
  if (!child) return std::unexpected(child.error());
  return static_cast<process::Pid>(child->pid);
}

std::expected<void, std::string> PosixLauncher::open_uri(std::string_view uri) {
  // An argument starting with '-' would be taken as an option by the opener.
  if (uri.empty() || uri.front() == '-') return std::unexpected(util::os_error_text(EINVAL));
  auto child = start_detached(opener_, true, {opener_, std::string(uri)}, std::nullopt);
  if (!child) return std::unexpected(child.error());
  // The opener hands the URI over and ends; its failure status (no handler for
  // the scheme, say) is the failure of the open. One still running after the
  // wait has taken the URI.
  if (child->exited.valid() && child->exited.wait_for(opener_wait_) == std::future_status::ready) {
    if (auto code = failure_code(child->exited.get())) return std::unexpected(std::to_string(*code));
  }
  return {};
}

}  // namespace kavo::platform::posix
