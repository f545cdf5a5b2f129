// A WebDriver client over plain HTTP + JSON (WebKitWebDriver speaks it), and the page
// scripts the tests run through it.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/http_client.hpp"
#include "util/json.hpp"

namespace kavo::test {

using namespace std::chrono_literals;
using util::Json;

// A WebDriver session over WebKitWebDriver on `port`.
class Driver {
public:
  explicit Driver(int port) : port_(port) {}

  bool ready();

  // A session with the program at `binary` as its browser, started by the driver with
  // `args`. Empty when it started, else what the driver answered.
  std::string start(const std::string& binary, const std::vector<std::string>& args = {"--automation"});

  // A session with the program the driver was pointed at (--target), waiting at most
  // `timeout` for it. Empty when it started, else what the driver answered.
  std::string attach(std::chrono::seconds timeout = 120s);

  Json call(const std::string& method, const std::string& path, const Json& body = Json::object());

  std::vector<std::string> handles();
  void switch_to(const std::string& handle);
  // Presses and lets go of each key in turn on the keyboard (a plain character types itself).
  void press_keys(const std::vector<std::string>& keys);
  Json run(const std::string& script);
  // `script` ends by calling done(value).
  Json run_async(const std::string& script);
  // The handle of the first window whose page is at `url`, switched to; nullopt when none is.
  std::optional<std::string> find_page(const std::string& url);
  void end();
  // The driver drops its session when a page's web process ends, also one that just
  // started: a new session with the program it was pointed at replaces it.
  void renew_if_dropped(std::chrono::seconds timeout = 10s);

private:
  std::string open(const Json& capabilities, std::chrono::seconds timeout);

  int port_;
  std::string session_;
};

// WebDriver does not keep the member order of objects.
bool same_json(const Json& a, const Json& b);

// A page script that invokes `cmd` through the bridge and ends with {ok: value} or {err: text}.
std::string invoke_script(const std::string& cmd, const Json& args);

}  // namespace kavo::test
