#include "features/windows/browser_pane.hpp"

#include "util/json.hpp"
#include "util/url.hpp"

namespace kavo::windows {

using namespace platform::shell;

namespace {
std::string pane_missing() { return std::string(kBrowserPane) + " window not found"; }
}  // namespace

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
  if (auto st = pane->navigate(util::serialize_url(*parsed)); !st) return std::unexpected("navigate failed: " + st.error());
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
  return Json(*url);
}

}  // namespace kavo::windows
