// Real peers for the shell tests: Xvfb on a free display, children in their own
// process group (ended with the group on every path), a private home in a temp folder.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.hpp"

extern char** environ;

namespace kavo::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return done();
}

// A child in a process group of its own; the whole group is ended on every path.
class Child {
public:
  Child() = default;
  // Starts `argv` (looked up in PATH) with the environment plus `env_overrides`; open
  // descriptors without close-on-exec are inherited. Not running() when it cannot start.
  Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env_overrides) {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string_view kv(*e);
      const auto eq = kv.find('=');
      if (eq != std::string_view::npos) env[std::string(kv.substr(0, eq))] = std::string(kv.substr(eq + 1));
    }
    for (auto& [k, v] : env_overrides) env[k] = v;
    std::vector<std::string> env_text;
    for (auto& [k, v] : env) env_text.push_back(k + "=" + v);
    std::vector<char*> envp, args;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_copy = argv;
    for (auto& a : argv_copy) args.push_back(a.data());
    args.push_back(nullptr);

    // The child reports a failed exec on a close-on-exec pipe: end of file means it started.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return;
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(report[0]);
      become_group_leader(parent);
      ::execvpe(args[0], args.data(), envp.data());
      const int error = errno;
      (void)!::write(report[1], &error, sizeof error);
      ::_exit(127);
    }
    ::close(report[1]);
    if (pid_ > 0) {
      ::setpgid(pid_, pid_);
      int error = 0;
      ssize_t n;
      while ((n = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
      }
      if (n > 0) {  // not started: reap it
        wait_exit(5s);
        pid_ = -1;
      }
    }
    ::close(report[0]);
  }
  // Runs `body` in a forked copy of this process; its result is the exit code.
  explicit Child(const std::function<int()>& body) {
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      become_group_leader(parent);
      std::_Exit(body());
    }
    if (pid_ > 0) ::setpgid(pid_, pid_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  Child(Child&& other) noexcept { *this = std::move(other); }
  Child& operator=(Child&& other) noexcept {
    std::swap(pid_, other.pid_);
    std::swap(status_, other.status_);
    return *this;
  }
  ~Child() { stop(); }

  pid_t pid() const { return pid_; }
  bool running() const { return pid_ > 0 && !status_; }

  // The exit status once the child has ended within `timeout`.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout) {
    if (pid_ <= 0) return std::nullopt;
    wait_until(
        [&] {
          if (status_) return true;
          int st = 0;
          if (::waitpid(pid_, &st, WNOHANG) == pid_) status_ = st;
          return status_.has_value();
        },
        timeout);
    return status_;
  }

  void stop() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGTERM);
    if (!wait_exit(5s)) {
      ::kill(-pid_, SIGKILL);
      wait_exit(5s);
    }
    ::kill(-pid_, SIGKILL);  // what is left of the group (web processes)
    pid_ = -1;
  }

private:
  // In the forked child: a process group of its own, ended when the test process dies
  // without stopping it (a crash, a timeout's kill), so no Xvfb or web view outlives it.
  static void become_group_leader(pid_t parent) {
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
  }

  pid_t pid_ = -1;
  std::optional<int> status_;
};

// Xvfb on the first free display.
struct Xvfb {
  Child child;
  std::string display;

  bool start() {
    int fds[2];
    if (::pipe(fds) != 0) return false;
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    child =
        Child({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x800x24", "-nolisten", "tcp"}, {});
    ::close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    while (::poll(&p, 1, 30000) > 0) {
      char c;
      if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
      number += c;
    }
    ::close(fds[0]);
    if (number.empty()) return false;
    display = ":" + number;
    return true;
  }
};

inline int free_port() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(s);
  return ntohs(addr.sin_port);
}

// A private home: data, config, cache and runtime folders under one temp folder.
struct Environment {
  TempDir home;
  fs::path data_home() const { return home.path() / "data"; }
  fs::path app_data() const { return data_home() / "com.kavomate.shell"; }
  std::map<std::string, std::string> vars(const std::string& display) const {
    fs::create_directories(home.path() / "runtime");
    fs::permissions(home.path() / "runtime", fs::perms::owner_all);
    return {{"DISPLAY", display},
            {"HOME", home.path().string()},
            {"XDG_DATA_HOME", data_home().string()},
            {"XDG_CONFIG_HOME", (home.path() / "config").string()},
            {"XDG_CACHE_HOME", (home.path() / "cache").string()},
            {"XDG_RUNTIME_DIR", (home.path() / "runtime").string()}};
  }
};

}  // namespace kavo::test
