/*
 * Runs child processes and polls for their effects. A command run for its output is spawned, read
 * to the end of its stdout and then reaped, while a Child is forked into a process group of its
 * own and later ended through that group. The pid and the stored wait status carry a Child's
 * state: wait_exit fills in the status, and stop clears the pid.
 */
#include "support/child_process.hpp"

namespace kavo::test {

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(100ms);
  }
  // One more look after the deadline: a zero timeout still asks once, and a change during the last
  // sleep is not missed.
  return done();
}

std::vector<std::string> merged_environment(const std::map<std::string, std::string>& overrides) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string_view kv(*e);
    const auto eq = kv.find('=');
    if (eq != std::string_view::npos) env[std::string(kv.substr(0, eq))] = std::string(kv.substr(eq + 1));
  }
  for (auto& [k, v] : overrides) env[k] = v;
  std::vector<std::string> out;
  for (auto& [k, v] : env) out.push_back(k + "=" + v);
  return out;
}

std::optional<std::string> output_of(const std::vector<std::string>& argv,
                                     const std::map<std::string, std::string>& env_overrides) {
  std::vector<std::string> env_text = merged_environment(env_overrides), argv_copy = argv;
  std::vector<char*> envp, args;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  for (auto& a : argv_copy) args.push_back(a.data());
  args.push_back(nullptr);
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Both pipe ends are close-on-exec but the copy made on stdout is not, so the command keeps just
  // that one and the read below ends when the last writer closes it.
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string text;
  char buf[4096];
  // Reading comes before waitpid, since a command that fills the pipe would block and never end.
  while (spawned == 0) {
    const ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n > 0)
      text.append(buf, static_cast<std::size_t>(n));
    else if (n == 0 || errno != EINTR)
      break;
  }
  ::close(out[0]);
  if (spawned != 0) return std::nullopt;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return text;
}

Child::Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env_overrides) {
  // These arrays are built before the fork: in the child of a threaded process, allocating memory
  // could hang on a lock that another thread held.
  std::vector<std::string> env_text = merged_environment(env_overrides);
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
  // Parent and child both set the group, so it exists whichever of them runs first and a kill of
  // -pid_ can reach it.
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

Child::Child(const std::function<int()>& body) {
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ == 0) {
    become_group_leader(parent);
    // _Exit skips the exit handlers and static destructors that the fork copied from the test
    // process.
    std::_Exit(body());
  }
  if (pid_ > 0) ::setpgid(pid_, pid_);
}

// The result is the raw waitpid status: exit code 3 is 768 here until WEXITSTATUS takes it apart.
// Once stored, it is returned again without another waitpid, which would find no child.
std::optional<int> Child::wait_exit(std::chrono::milliseconds timeout) {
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

void Child::stop() {
  if (pid_ <= 0) return;
  ::kill(-pid_, SIGTERM);
  if (!wait_exit(5s)) {
    ::kill(-pid_, SIGKILL);
    wait_exit(5s);
  }
  ::kill(-pid_, SIGKILL);  // what is left of the group (web processes)
  pid_ = -1;
}

void Child::become_group_leader(pid_t parent) {
  ::setpgid(0, 0);
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The death signal is not sent for a parent that died before prctl ran; a changed parent id
  // reveals that case.
  if (::getppid() != parent) ::_exit(127);
}

}  // namespace kavo::test
