/*
 * Starts the program under test and brings its hub page under WebDriver control. Either
 * WebKitWebDriver launches the program for a session, or the program is launched first with an
 * inspector port and the driver is aimed at that port. Both ways put the driver on a port from
 * free_port, poll it until it answers, and return an empty string or the text of the step that
 * failed. A separate scan of /proc finds the WebKit web processes below a given process.
 */
#include "support/app_session.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

namespace kavo::test {

std::vector<pid_t> web_processes(pid_t root) {
  std::map<pid_t, std::pair<pid_t, std::string>> parent_and_name;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const auto name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // "pid (comm) state ppid ...": the name may hold spaces and parentheses.
    const auto open = stat.find('('), close = stat.rfind(')');
    // A process that ended after the directory was listed gives an empty text and is skipped here.
    // In "42 (a) b) S 7 ..." the last parenthesis closes the name, close + 2 is the state S, and
    // the space after it comes right before the parent id 7.
    if (open == std::string::npos || close == std::string::npos || close + 4 >= stat.size()) continue;
    const pid_t ppid = static_cast<pid_t>(std::atoi(stat.c_str() + stat.find(' ', close + 2) + 1));
    parent_and_name[std::stoi(name)] = {ppid, stat.substr(open + 1, close - open - 1)};
  }
  std::vector<pid_t> out;
  for (const auto& [pid, info] : parent_and_name) {
    if (info.second.rfind("WebKitWebProces", 0) != 0) continue;  // the kernel keeps 15 characters
    pid_t up = info.first;
    // Entries are read one after another, not at one instant, so the parent links may be
    // inconsistent; 64 steps bound the climb, and a parent that is not in the map becomes 0 and
    // ends it.
    for (int depth = 0; up > 1 && up != root && depth < 64; ++depth) {
      auto it = parent_and_name.find(up);
      up = it == parent_and_name.end() ? 0 : it->second.first;
    }
    if (up == root) out.push_back(pid);
  }
  return out;
}

std::string DriverSession::start() {
  if (!x.start()) return "Xvfb did not start";
  const int port = free_port();
  // Move assignment swaps, so a driver left from an earlier start lands in the temporary and is
  // stopped with it.
  driver = Child({"WebKitWebDriver", "--port=" + std::to_string(port), "--host=127.0.0.1"}, env.vars(x.display));
  if (!driver.running()) return "WebKitWebDriver did not start";
  wd.emplace(port);
  if (!wait_until([&] { return wd->ready(); }, 30s)) return "WebKitWebDriver did not answer";
  return wd->start(KAVO_APP_BINARY);
}

std::string DriverSession::start_on_hub(std::chrono::milliseconds timeout) {
  if (auto failed = start(); !failed.empty()) return failed;
  return open_hub_page(*wd, timeout);
}

std::string TargetedApp::start(const std::string& display, const Environment& env, const std::vector<std::string>& args,
                               const std::map<std::string, std::string>& extra_vars) {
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
  // No session is requested here, unlike DriverSession::start, which ends with wd->start.
  return {};
}

std::string open_hub_page(Driver& wd, std::chrono::milliseconds timeout) {
  if (!wait_until([&] { return wd.find_page("kavo://localhost/index.html?mode=hub").has_value(); }, timeout))
    return "the hub window did not appear";
  // This wait gets the full timeout again, so the call may take about twice that long.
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
