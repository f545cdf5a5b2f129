/*
 * Speaks the WebDriver protocol over HTTP. start() and attach() both go through open(), which
 * stores the session id that call() puts into each later path, so the window, key and script
 * methods need an open session. end() deletes the session and clears the id, after which a new one
 * can be opened.
 */
#include "support/webdriver.hpp"

namespace kavo::test {

bool Driver::ready() {
  auto a = http(port_, "GET", "/status", nullptr);
  return a && a->status == 200;
}

std::string Driver::start(const std::string& binary, const std::vector<std::string>& args) {
  return open({{"alwaysMatch", {{"webkitgtk:browserOptions", {{"binary", binary}, {"args", args}}}}}}, 120s);
}

std::string Driver::attach(std::chrono::seconds timeout) { return open(Json::object(), timeout); }

Json Driver::call(const std::string& method, const std::string& path, const Json& body) {
  auto a = http(port_, method, "/session/" + session_ + path, method == "GET" ? nullptr : &body);
  // A missing HTTP answer becomes an object, so callers see it as an unexpected JSON type, not as
  // an exception.
  if (!a) return Json{{"error", "no answer"}};
  return a->body.value("value", Json());
}

std::vector<std::string> Driver::handles() {
  std::vector<std::string> out;
  for (auto& h : call("GET", "/window/handles"))
    if (h.is_string()) out.push_back(h.get<std::string>());
  return out;
}

void Driver::switch_to(const std::string& handle) { call("POST", "/window", {{"handle", handle}}); }

void Driver::press_keys(const std::vector<std::string>& keys) {
  Json steps = Json::array();
  for (const auto& k : keys) {
    steps.push_back({{"type", "keyDown"}, {"value", k}});
    steps.push_back({{"type", "keyUp"}, {"value", k}});
  }
  const Json keyboard{{"type", "key"}, {"id", "keyboard"}, {"actions", steps}};
  call("POST", "/actions", {{"actions", Json::array({keyboard})}});
  call("DELETE", "/actions");
}

Json Driver::run(const std::string& script) {
  return call("POST", "/execute/sync", {{"script", script}, {"args", Json::array()}});
}

Json Driver::run_async(const std::string& script) {
  return call("POST", "/execute/async",
              {{"script", "const done = arguments[arguments.length - 1];\n" + script}, {"args", Json::array()}});
}

std::optional<std::string> Driver::find_page(const std::string& url) {
  // A window must be current before its address can be read; without a match the last one tried
  // stays selected.
  for (auto& h : handles()) {
    switch_to(h);
    if (run("return location.href;") == Json(url)) return h;
  }
  return std::nullopt;
}

void Driver::end() {
  if (!session_.empty()) http(port_, "DELETE", "/session/" + session_, nullptr);
  session_.clear();
}

void Driver::renew_if_dropped(std::chrono::seconds timeout) {
  // A live session answers with an array, an error with an object. end() clears the old id first,
  // so a failed attach() leaves no session.
  if (call("GET", "/window/handles").is_array()) return;
  end();
  (void)attach(timeout);
}

std::string Driver::open(const Json& capabilities, std::chrono::seconds timeout) {
  const Json body = {{"capabilities", capabilities}};
  auto a = http(port_, "POST", "/session", &body, timeout);
  if (!a || a->status != 200) return a ? a->body.dump() : "no answer";
  session_ = a->body["value"]["sessionId"].get<std::string>();
  return {};
}

bool same_json(const Json& a, const Json& b) {
  // Parsing again as plain nlohmann::json sorts object keys: {"a":1,"b":2} equals {"b":2,"a":1},
  // while array order still counts.
  return nlohmann::json::parse(a.dump()) == nlohmann::json::parse(b.dump());
}

std::string invoke_script(const std::string& cmd, const Json& args) {
  // Needs run_async(), which declares `done`. dump() quotes and escapes `cmd`, so ping is passed
  // as "ping".
  return "window.__KAVO_SHELL__.invoke(" + Json(cmd).dump() + ", " + args.dump() +
         ").then(v => done({ok: v}), e => done({err: e}));";
}

}  // namespace kavo::test
