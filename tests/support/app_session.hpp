// The real program under test (KAVO_APP_BINARY) driven over WebDriver: started by a
// WebKitWebDriver, or started by the test with a driver pointed at it; and the WebKit web
// processes it runs.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "support/child_process.hpp"
#include "support/http_client.hpp"
#include "support/webdriver.hpp"
#include "support/xvfb.hpp"

namespace kavo::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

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
// of starting it: sessions come and go while the program keeps running. With a `launcher`,
// that command runs the program (its arguments, then the program's argv) in its process group.
struct TargetedApp {
  std::vector<std::string> launcher;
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
    std::vector<std::string> argv = launcher;
    argv.push_back(KAVO_APP_BINARY);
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

// Switches `wd` to the hub page once it exists and its shell bridge is ready; empty
// when it is, else what did not happen in time.
inline std::string open_hub_page(Driver& wd, std::chrono::milliseconds timeout) {
  if (!wait_until([&] { return wd.find_page("kavo://localhost/index.html?mode=hub").has_value(); }, timeout))
    return "the hub window did not appear";
  if (!wait_until(
          [&] {
            return wd.run("return document.readyState === 'complete' && typeof window.__KAVO_SHELL__ === 'object';") ==
                   Json(true);
          },
          timeout))
    return "the hub page did not load";
  return {};
}

}  // namespace kavo::test
