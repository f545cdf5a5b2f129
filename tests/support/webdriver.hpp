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
  // Presses and lets go of each key in turn on the keyboard (a plain character types itself).
  void press_keys(const std::vector<std::string>& keys) {
    Json steps = Json::array();
    for (const auto& k : keys) {
      steps.push_back({{"type", "keyDown"}, {"value", k}});
      steps.push_back({{"type", "keyUp"}, {"value", k}});
    }
    const Json keyboard{{"type", "key"}, {"id", "keyboard"}, {"actions", steps}};
    call("POST", "/actions", {{"actions", Json::array({keyboard})}});
    call("DELETE", "/actions");
  }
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

}  // namespace kavo::test
