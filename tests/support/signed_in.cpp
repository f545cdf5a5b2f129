/*
 * Takes the program from launch to a signed-in hub and checks the result on screen and on disk. A
 * test starts the fake backend, starts the program with a driver attached and waits for the
 * sign-in screen; signing in then clicks the button, finds the login address in the opener's log
 * and passes a deep link to a second start of the program. Steps that can fail return an empty
 * string for success, except save_screenshot, which returns the image bytes and is empty on
 * failure.
 */
#include "support/signed_in.hpp"

#include <regex>

namespace kavo::test {

std::string claim_backend_port(std::string_view url, int& port) {
  const auto found = loopback_port(url);
  if (!found) return "the test provider needs a backend at http://127.0.0.1:<port>, not " + std::string(url);
  port = *found;
  // Checked before the start, because afterwards an accepted connection would not tell the new
  // backend from an older one. The port is already set when this fails.
  if (accepts_connections(port)) return "something else listens on the backend's port " + std::to_string(port);
  return {};
}

std::string start_fake_backend(Child& backend, std::string_view url, int& port) {
  using namespace std::chrono_literals;
  if (auto failed = claim_backend_port(url, port); !failed.empty()) return failed;
  backend = Child({"node", std::string(KAVO_SOURCE_DIR) + "/web/test-backend/server.mjs", "--port", std::to_string(port)},
                  {});
  if (!wait_until([&] { return accepts_connections(port); }, 30s)) return "the fake backend did not start";
  if (!backend.running()) return "another backend took the port " + std::to_string(port);
  return {};
}

bool forget_sign_ins(int port) {
  const auto answer = http(port, "POST", "/__control/test-auth/forget", nullptr);
  return answer && answer->status == 200;
}

std::map<std::string, std::string> program_env(const Environment& home, const std::string& display,
                                               const std::map<std::string, std::string>& vars) {
  auto env = home.vars(display);
  for (const auto& [k, v] : vars) env[k] = v;
  return env;
}

std::string attach_to_hub(TargetedApp& app) {
  using namespace std::chrono_literals;
  if (auto failed = app.wd->attach(); !failed.empty()) return failed;
  return open_hub_page(*app.wd, 60s);
}

std::string start_on_hub(TargetedApp& app, const std::string& display, const Environment& home,
                         const std::map<std::string, std::string>& vars) {
  if (auto failed = app.start(display, home, {"--automation"}, vars); !failed.empty()) return failed;
  return attach_to_hub(app);
}

std::string wait_for_sign_in_screen(Driver& wd, std::chrono::milliseconds timeout) {
  if (!wait_until([&] { return wd.run(kSignInScreenShown) == Json(true); }, timeout)) return "no sign-in screen";
  return {};
}

// The session is ended while the driver still answers, and the driver goes before the program. wd
// is empty when an earlier start failed before creating it.
void stop_app(TargetedApp& app) {
  if (app.wd) app.wd->end();
  app.driver.stop();
  app.app.stop();
  app.wd.reset();
}

std::string wait_for_signed_in_hub(Driver& wd, std::chrono::milliseconds timeout) {
  const auto page = [&](const char* script) { return wait_until([&] { return wd.run(script) == Json(true); }, timeout); };
  // The hub root is awaited first: a page that is not built yet has no splash either, so the
  // second check alone could pass too early. Each wait gets the full timeout.
  if (!page("return document.querySelector('[data-kavo-root=\"hub\"]') !== null;")) return "the hub did not open";
  if (!page("return document.querySelector('.kavo-splash-stage') === null;")) return "the splash stayed";
  return {};
}

bool on_disk(const std::filesystem::path& dir, const std::string& text) {
  namespace fs = std::filesystem;
  std::string wide;
  // Each character followed by a zero byte is UTF-16 little-endian for ASCII text: "ab" becomes 61
  // 00 62 00. Other characters are not covered by this form.
  for (char c : text) wide += std::string{c, '\0'};
  std::error_code ec;
  // An error from increment ends the walk, so false means not found in what was read up to there;
  // a missing dir also gives false.
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    const auto bytes = read_bytes(it->path());
    if (bytes.find(text) != std::string::npos || bytes.find(wide) != std::string::npos) return true;
  }
  return false;
}

std::string save_screenshot(Driver& wd, const std::string& name) {
  const auto shot = wd.call("GET", "/screenshot");
  if (!shot.is_string()) return {};
  const auto bytes = util::base64_decode(shot.get<std::string>());
  if (!bytes) return {};
  std::string png(bytes->begin(), bytes->end());
  const auto dir = std::filesystem::path(KAVO_BINARY_DIR) / "Testing" / "artefacts";
  std::filesystem::create_directories(dir);
  write_bytes(dir / name, png);
  return png;
}

std::string sign_in_from_screen(Driver& wd, const StandInOpener& opener, int port, const std::string& ticket,
                                const std::string& user, const std::map<std::string, std::string>& env) {
  using namespace std::chrono_literals;
  const Json body{{"ticket", ticket}, {"user_id", user}};
  const auto made = http(port, "POST", "/__control/tickets", &body);
  if (!made || made->status != 200) return "no ticket";
  // Taken before the click, so that login pages logged by earlier sign-ins are passed over.
  const auto before = opener.opened().size();
  wd.run("document.querySelector('[data-kavo-screen=\"sign-in\"] .kavo-auth-cta').click();");
  static const std::regex page(R"(^https?://[^?]+/desktop-login\?state=([0-9a-f]{64})$)");
  std::string state;
  const bool opened = wait_until(
      [&] {
        const auto lines = opener.opened();
        std::smatch m;
        // Of several new login pages the last one counts. Its state is copied out, since m points
        // into lines, which is gone after this call.
        for (std::size_t i = before; i < lines.size(); ++i)
          if (std::regex_match(lines[i], m, page)) state = m[1].str();
        return !state.empty();
      },
      30s);
  if (!opened) return "no login page was opened";
  // The link joins the ticket registered above with the state the program itself put in its login
  // address.
  Child second({KAVO_APP_BINARY, "kavomate://auth/callback?ticket=" + ticket + "&state=" + state}, env);
  if (!second.wait_exit(60s)) return "the second start did not end";
  return {};
}

std::string sign_in_through_login_page(Driver& wd, const StandInOpener& opener, int port,
                                       const std::map<std::string, std::string>& env, const std::string& program) {
  using namespace std::chrono_literals;
  const auto before = opener.opened().size();
  wd.run("document.querySelector('[data-kavo-screen=\"sign-in\"] .kavo-auth-cta').click();");
  static const std::regex login(R"(^https?://[^/?]+(/desktop-login\?state=[0-9a-f]{64})$)");
  std::smatch opened;
  // Kept outside the lambda because opened holds iterators into lines.back(), which must live
  // until opened[1] is read below.
  std::vector<std::string> lines;
  const bool asked = wait_until(
      [&] {
        lines = opener.opened();
        return lines.size() > before && std::regex_match(lines.back(), opened, login);
      },
      30s);
  if (!asked) return "no login page was opened";
  // Only path and query were captured, so the request goes to the local port whichever host the
  // address named.
  const auto answer = http(port, "GET", opened[1].str(), nullptr, 10s);
  if (!answer || answer->status != 200) return "the login page did not answer";
  // The link, ticket included, comes from the served page, so unlike in sign_in_from_screen
  // nothing is registered beforehand.
  static const std::regex back(R"re(href="(kavomate://auth/callback\?ticket=[0-9a-z-]+&state=[0-9a-f]{64})")re");
  std::smatch link;
  if (!std::regex_search(answer->text, link, back)) return "no deep link on the login page";
  Child second({program, link[1].str()}, env);
  if (!second.wait_exit(60s)) return "the second start did not end";
  return {};
}

}  // namespace kavo::test
