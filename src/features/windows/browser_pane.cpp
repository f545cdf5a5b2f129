#include "features/windows/browser_pane.hpp"

#include <charconv>
#include <vector>

#include "kavo_build_settings.hpp"
#include "util/json.hpp"
#include "util/url.hpp"

namespace kavo::windows {

using namespace platform::shell;

namespace {
std::string pane_missing() { return std::string(kBrowserPane) + " window not found"; }

struct HostRoute {
  std::string host;
  std::string address;  // "127.0.0.1:port"
};

std::vector<HostRoute> host_routes(std::string_view map) {
  std::vector<HostRoute> out;
  while (!map.empty()) {
    const auto comma = map.find(',');
    const auto pair = map.substr(0, comma);
    map = comma == std::string_view::npos ? std::string_view{} : map.substr(comma + 1);
    const auto eq = pair.find('=');
    if (eq == std::string_view::npos || eq == 0 || eq + 1 == pair.size()) continue;
    out.push_back({std::string(pair.substr(0, eq)), std::string(pair.substr(eq + 1))});
  }
  return out;
}

// "host:port", with the scheme's default port when the URL names none.
std::string host_and_port(const util::Url& u) {
  const auto port = u.port ? u.port : util::default_port(u.scheme);
  return u.host.value_or("") + (port ? ":" + std::to_string(*port) : "");
}

// The URL with its host and port replaced by `authority` ("name" or "name:port").
std::string with_authority(util::Url u, const std::string& authority) {
  const auto colon = authority.rfind(':');
  u.host = colon == std::string::npos ? authority : authority.substr(0, colon);
  u.port.reset();
  if (colon != std::string::npos) {
    const auto digits = std::string_view(authority).substr(colon + 1);
    std::uint16_t port = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    if (ec != std::errc() || end != digits.data() + digits.size()) return util::serialize_url(u);
    if (util::default_port(u.scheme) != port) u.port = port;
  }
  return util::serialize_url(u);
}
}  // namespace

std::string route_pane_url(std::string_view url, std::string_view host_map) {
  if (host_map.empty()) return std::string(url);
  auto parsed = util::parse_url(url);
  if (!parsed || !parsed->host) return std::string(url);
  for (const auto& r : host_routes(host_map))
    if (*parsed->host == r.host) return with_authority(*parsed, r.address);
  return std::string(url);
}

std::string unroute_pane_url(std::string_view url, std::string_view host_map) {
  if (host_map.empty()) return std::string(url);
  auto parsed = util::parse_url(url);
  if (!parsed || !parsed->host) return std::string(url);
  for (const auto& r : host_routes(host_map))
    if (host_and_port(*parsed) == r.address) return with_authority(*parsed, r.host);
  return std::string(url);
}

CommandResult browser_pane_navigate(App& app, std::string url) {
  auto parsed = util::parse_url(url);
  if (!parsed) return std::unexpected("bad url '" + url + "': " + parsed.error());
  // The pane is a plain web view: only web pages are loaded there, never file: or
  // script URLs.
  if (parsed->scheme != "http" && parsed->scheme != "https") {
    return std::unexpected("bad url '" + url + "': scheme '" + parsed->scheme + "' is not http or https");
  }
  auto pane = app.window(kBrowserPane);
  if (!pane) return std::unexpected(pane_missing());
  const auto target = route_pane_url(util::serialize_url(*parsed), build_settings::kTestPaneHostMap);
  if (auto st = pane->navigate(target); !st) return std::unexpected("navigate failed: " + st.error());
  return Json(nullptr);
}

CommandResult browser_pane_history(App& app, std::string direction) {
  std::string_view script;
  if (direction == "back") {
    script = "window.history.back()";
  } else if (direction == "forward") {
    script = "window.history.forward()";
  } else {
    return std::unexpected("bad direction '" + direction + "'");
  }
  auto pane = app.window(kBrowserPane);
  if (!pane) return std::unexpected(pane_missing());
  if (auto st = pane->eval(script); !st) return std::unexpected("history eval failed: " + st.error());
  return Json(nullptr);
}

CommandResult browser_pane_current_url(App& app) {
  auto pane = app.window(kBrowserPane);
  if (!pane) return std::unexpected(pane_missing());
  auto url = pane->current_url();
  if (!url) return std::unexpected("url read failed: " + url.error());
  return Json(unroute_pane_url(*url, build_settings::kTestPaneHostMap));
}

}  // namespace kavo::windows
