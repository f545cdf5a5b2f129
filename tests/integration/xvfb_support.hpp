// Real peers for the shell tests: Xvfb on a free display, children in their own
// process group (ended with the group on every path), a private home in a temp folder,
// WebKitWebDriver sessions over plain HTTP + JSON, and the program's web processes.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.hpp"
#include "util/json.hpp"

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

// The environment of this process with `overrides` applied, as NAME=value texts.
inline std::vector<std::string> merged_environment(const std::map<std::string, std::string>& overrides) {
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

// What `argv` (looked up in PATH) writes on stdout, run to its end with the environment
// plus `env_overrides`; nullopt when it cannot start or ends with another code than 0.
inline std::optional<std::string> output_of(const std::vector<std::string>& argv,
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
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string text;
  char buf[4096];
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

// A child in a process group of its own; the whole group is ended on every path.
class Child {
public:
  Child() = default;
  // Starts `argv` (looked up in PATH) with the environment plus `env_overrides`; open
  // descriptors without close-on-exec are inherited. Not running() when it cannot start.
  Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env_overrides) {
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
  // Written by the program's setup hook, after its windows were created.
  fs::path scheme_entry() const {
    return data_home() / "applications" / "com.kavomate.shell.kavomate-handler.desktop";
  }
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

// Whether something listens on 127.0.0.1:`port`.
inline bool accepts_connections(int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = ::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(s);
  return connected;
}

using util::Json;

struct HttpAnswer {
  int status = 0;
  Json body;
};

// One request to 127.0.0.1:`port` over a fresh connection; nullopt when the server cannot
// be reached or gives no whole answer within `timeout`.
inline std::optional<HttpAnswer> http(int port, const std::string& method, const std::string& path, const Json* body,
                                      std::chrono::seconds timeout = 120s) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  timeval tv{static_cast<time_t>(timeout.count()), 0};
  ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(s);
    return std::nullopt;
  }
  const std::string payload = body ? body->dump() : "";
  std::string request =
      method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n";
  if (body) request += "Content-Type: application/json\r\nContent-Length: " + std::to_string(payload.size()) + "\r\n";
  request += "\r\n" + payload;
  ::send(s, request.data(), request.size(), MSG_NOSIGNAL);
  std::string response;
  char buf[65536];
  for (ssize_t n; (n = ::recv(s, buf, sizeof buf, 0)) > 0;) response.append(buf, static_cast<std::size_t>(n));
  ::close(s);
  const auto head_end = response.find("\r\n\r\n");
  if (head_end == std::string::npos || response.size() < 12) return std::nullopt;
  HttpAnswer answer;
  answer.status = std::stoi(response.substr(9, 3));
  answer.body = Json::parse(response.substr(head_end + 4), nullptr, false);
  return answer;
}

// A WebDriver session over WebKitWebDriver on `port`.
class Driver {
public:
  explicit Driver(int port) : port_(port) {}

  bool ready() {
    auto a = http(port_, "GET", "/status", nullptr);
    return a && a->status == 200;
  }

  // A session with the program at `binary` as its browser, started by the driver with
  // `args`. Empty when it started, else what the driver answered.
  std::string start(const std::string& binary, const std::vector<std::string>& args = {"--automation"}) {
    return open({{"alwaysMatch", {{"webkitgtk:browserOptions", {{"binary", binary}, {"args", args}}}}}}, 120s);
  }

  // A session with the program the driver was pointed at (--target), waiting at most
  // `timeout` for it. Empty when it started, else what the driver answered.
  std::string attach(std::chrono::seconds timeout = 120s) { return open(Json::object(), timeout); }

  Json call(const std::string& method, const std::string& path, const Json& body = Json::object()) {
    auto a = http(port_, method, "/session/" + session_ + path, method == "GET" ? nullptr : &body);
    if (!a) return Json{{"error", "no answer"}};
    return a->body.value("value", Json());
  }

  std::vector<std::string> handles() {
    std::vector<std::string> out;
    for (auto& h : call("GET", "/window/handles"))
      if (h.is_string()) out.push_back(h.get<std::string>());
    return out;
  }
  void switch_to(const std::string& handle) { call("POST", "/window", {{"handle", handle}}); }
  Json run(const std::string& script) {
    return call("POST", "/execute/sync", {{"script", script}, {"args", Json::array()}});
  }
  // `script` ends by calling done(value).
  Json run_async(const std::string& script) {
    return call("POST", "/execute/async",
                {{"script", "const done = arguments[arguments.length - 1];\n" + script}, {"args", Json::array()}});
  }
  // The handle of the first window whose page is at `url`, switched to; nullopt when none is.
  std::optional<std::string> find_page(const std::string& url) {
    for (auto& h : handles()) {
      switch_to(h);
      if (run("return location.href;") == Json(url)) return h;
    }
    return std::nullopt;
  }
  void end() {
    if (!session_.empty()) http(port_, "DELETE", "/session/" + session_, nullptr);
    session_.clear();
  }
  // The driver drops its session when a page's web process ends, also one that just
  // started: a new session with the program it was pointed at replaces it.
  void renew_if_dropped(std::chrono::seconds timeout = 10s) {
    if (call("GET", "/window/handles").is_array()) return;
    end();
    (void)attach(timeout);
  }

private:
  std::string open(const Json& capabilities, std::chrono::seconds timeout) {
    const Json body = {{"capabilities", capabilities}};
    auto a = http(port_, "POST", "/session", &body, timeout);
    if (!a || a->status != 200) return a ? a->body.dump() : "no answer";
    session_ = a->body["value"]["sessionId"].get<std::string>();
    return {};
  }

  int port_;
  std::string session_;
};

// WebDriver does not keep the member order of objects.
inline bool same_json(const Json& a, const Json& b) {
  return nlohmann::json::parse(a.dump()) == nlohmann::json::parse(b.dump());
}

// A page script that invokes `cmd` through the bridge and ends with {ok: value} or {err: text}.
inline std::string invoke_script(const std::string& cmd, const Json& args) {
  return "window.__KAVO_SHELL__.invoke(" + Json(cmd).dump() + ", " + args.dump() +
         ").then(v => done({ok: v}), e => done({err: e}));";
}

// The WebKit web processes below `root` in the process tree.
inline std::vector<pid_t> web_processes(pid_t root) {
  std::map<pid_t, std::pair<pid_t, std::string>> parent_and_name;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const auto name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // "pid (comm) state ppid ...": the name may hold spaces and parentheses.
    const auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 >= stat.size()) continue;
    const pid_t ppid = static_cast<pid_t>(std::atoi(stat.c_str() + stat.find(' ', close + 2) + 1));
    parent_and_name[std::stoi(name)] = {ppid, stat.substr(open + 1, close - open - 1)};
  }
  std::vector<pid_t> out;
  for (const auto& [pid, info] : parent_and_name) {
    if (info.second.rfind("WebKitWebProces", 0) != 0) continue;  // the kernel keeps 15 characters
    pid_t up = info.first;
    for (int depth = 0; up > 1 && up != root && depth < 64; ++depth) {
      auto it = parent_and_name.find(up);
      up = it == parent_and_name.end() ? 0 : it->second.first;
    }
    if (up == root) out.push_back(pid);
  }
  return out;
}

// A WebKitWebDriver on a free port and a session of it that starts the program.
struct DriverSession {
  Child driver;
  std::optional<Driver> wd;

  // Empty when the session runs; else what failed.
  std::string start(const std::string& display, const Environment& env) {
    const int port = free_port();
    driver = Child({"WebKitWebDriver", "--port=" + std::to_string(port), "--host=127.0.0.1"}, env.vars(display));
    if (!driver.running()) return "WebKitWebDriver did not start";
    wd.emplace(port);
    if (!wait_until([&] { return wd->ready(); }, 30s)) return "WebKitWebDriver did not answer";
    return wd->start(KAVO_APP_BINARY);
  }
};

// The program started by the test with WebKit's inspector server in its environment
// (plus `extra_vars`) and `args`, and a WebKitWebDriver pointed at it (--target) instead
// of starting it: sessions come and go while the program keeps running.
struct TargetedApp {
  Child app;
  Child driver;
  int inspector_port = 0;
  std::optional<Driver> wd;

  // Empty when the program has set up its windows and the driver answers; else what failed.
  std::string start(const std::string& display, const Environment& env, const std::vector<std::string>& args,
                    const std::map<std::string, std::string>& extra_vars = {}) {
    inspector_port = free_port();
    auto vars = env.vars(display);
    vars["WEBKIT_INSPECTOR_SERVER"] = "127.0.0.1:" + std::to_string(inspector_port);
    for (const auto& [k, v] : extra_vars) vars[k] = v;
    std::vector<std::string> argv{KAVO_APP_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    app = Child(argv, vars);
    if (!app.running()) return "the program did not start";
    if (!wait_until([&] { return fs::exists(env.scheme_entry()); }, 90s)) return "the program did not set up";
    const int port = free_port();
    driver = Child({"WebKitWebDriver", "--port=" + std::to_string(port), "--host=127.0.0.1",
                    "--target=127.0.0.1:" + std::to_string(inspector_port)},
                   vars);
    if (!driver.running()) return "WebKitWebDriver did not start";
    wd.emplace(port);
    if (!wait_until([&] { return wd->ready(); }, 30s)) return "WebKitWebDriver did not answer";
    return {};
  }
};

}  // namespace kavo::test
