// Child processes for tests with real peers: each in a process group of its own, ended
// with the whole group on every path (also when the test process dies), and the output
// of a command run to its end.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace kavo::test {

using namespace std::chrono_literals;

// Polls `done` every 100 ms (for peers that are costly to ask) until it holds or `timeout` passes.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);

// The start of a command line that runs the rest of it with its stderr appended to the
// file `log`: a program's diagnostics kept for a test to read.
inline std::vector<std::string> stderr_to(const std::string& log) {
  return {"sh", "-c", "exec \"$@\" 2>>\"$0\"", log};
}

// The environment of this process with `overrides` applied, as NAME=value texts.
std::vector<std::string> merged_environment(const std::map<std::string, std::string>& overrides);

// What `argv` (looked up in PATH) writes on stdout, run to its end with the environment
// plus `env_overrides`; nullopt when it cannot start or ends with another code than 0.
std::optional<std::string> output_of(const std::vector<std::string>& argv,
                                     const std::map<std::string, std::string>& env_overrides);

// A child in a process group of its own; the whole group is ended on every path.
class Child {
public:
  Child() = default;
  // Starts `argv` (looked up in PATH) with the environment plus `env_overrides`; open
  // descriptors without close-on-exec are inherited. Not running() when it cannot start.
  Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env_overrides);
  // Runs `body` in a forked copy of this process; its result is the exit code.
  explicit Child(const std::function<int()>& body);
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
  std::optional<int> wait_exit(std::chrono::milliseconds timeout);

  void stop();

private:
  // In the forked child: a process group of its own, ended when the test process dies
  // without stopping it (a crash, a timeout's kill), so no Xvfb or web view outlives it.
  static void become_group_leader(pid_t parent);

  pid_t pid_ = -1;
  std::optional<int> status_;
};

}  // namespace kavo::test
