// The real program under test (KAVO_APP_BINARY) driven over WebDriver: started by a
// WebKitWebDriver, or started by the test with a driver pointed at it; and the WebKit web
// processes it runs.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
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
std::vector<pid_t> web_processes(pid_t root);

// An X server and a private home of its own, a WebKitWebDriver on a free port, and a
// session of it that starts the program there.
struct DriverSession {
  Xvfb x;
  Environment env;
  Child driver;
  std::optional<Driver> wd;

  // Empty when Xvfb runs and the session started the program; else what failed.
  std::string start();
  // The same, then switched to the hub page as open_hub_page does within `timeout`.
  std::string start_on_hub(std::chrono::milliseconds timeout);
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
                    const std::map<std::string, std::string>& extra_vars = {});
};

// Switches `wd` to the hub page once it exists and its shell bridge is ready; empty
// when it is, else what did not happen in time.
std::string open_hub_page(Driver& wd, std::chrono::milliseconds timeout);

}  // namespace kavo::test
