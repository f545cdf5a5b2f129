// Signing the program in against the loopback fake backend, as the signed-in suites do:
// the sign-in screen's button, the login page at the stand-in opener, the deep link back.
#pragma once

#include <chrono>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "support/app_session.hpp"
#include "support/child_process.hpp"
#include "support/eventually.hpp"
#include "support/fake_backend.hpp"

namespace kavo::test {

// From the hub's sign-in screen as `user` with the one-time `ticket`: the fake backend on `port`
// takes the ticket, the sign-in button opens the login page, and a second start with `env`
// brings the deep link back. Empty once that start has ended, else what failed.
inline std::string sign_in_from_screen(Driver& wd, const StandInOpener& opener, int port, const std::string& ticket,
                                       const std::string& user, const std::map<std::string, std::string>& env) {
  using namespace std::chrono_literals;
  const Json body{{"ticket", ticket}, {"user_id", user}};
  const auto made = http(port, "POST", "/__control/tickets", &body);
  if (!made || made->status != 200) return "no ticket";
  const auto before = opener.opened().size();
  wd.run("document.querySelector('[data-kavo-screen=\"sign-in\"] .kavo-auth-cta').click();");
  static const std::regex page(R"(^https?://[^?]+/desktop-login\?state=([0-9a-f]{64})$)");
  std::string state;
  const bool opened = wait_until(
      [&] {
        const auto lines = opener.opened();
        std::smatch m;
        for (std::size_t i = before; i < lines.size(); ++i)
          if (std::regex_match(lines[i], m, page)) state = m[1].str();
        return !state.empty();
      },
      30s);
  if (!opened) return "no login page was opened";
  Child second({KAVO_APP_BINARY, "kavomate://auth/callback?ticket=" + ticket + "&state=" + state}, env);
  if (!second.wait_exit(60s)) return "the second start did not end";
  return {};
}

// The same from the sign-in screen, with the deep link that the fake backend's login page
// itself offers (its own ticket for its default user).
inline std::string sign_in_through_login_page(Driver& wd, const StandInOpener& opener, int port,
                                              const std::map<std::string, std::string>& env) {
  using namespace std::chrono_literals;
  const auto before = opener.opened().size();
  wd.run("document.querySelector('[data-kavo-screen=\"sign-in\"] .kavo-auth-cta').click();");
  static const std::regex login(R"(^https?://[^/?]+(/desktop-login\?state=[0-9a-f]{64})$)");
  std::smatch opened;
  std::vector<std::string> lines;
  const bool asked = wait_until(
      [&] {
        lines = opener.opened();
        return lines.size() > before && std::regex_match(lines.back(), opened, login);
      },
      30s);
  if (!asked) return "no login page was opened";
  const auto answer = http(port, "GET", opened[1].str(), nullptr, 10s);
  if (!answer || answer->status != 200) return "the login page did not answer";
  static const std::regex back(R"re(href="(kavomate://auth/callback\?ticket=[0-9a-z-]+&state=[0-9a-f]{64})")re");
  std::smatch link;
  if (!std::regex_search(answer->text, link, back)) return "no deep link on the login page";
  Child second({KAVO_APP_BINARY, link[1].str()}, env);
  if (!second.wait_exit(60s)) return "the second start did not end";
  return {};
}

// Empty once the signed-in hub stands and the splash has left it (until then the splash takes
// the pointer's clicks), else what did not happen in time.
inline std::string wait_for_signed_in_hub(Driver& wd, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
  const auto page = [&](const char* script) { return wait_until([&] { return wd.run(script) == Json(true); }, timeout); };
  if (!page("return document.querySelector('[data-kavo-root=\"hub\"]') !== null;")) return "the hub did not open";
  if (!page("return document.querySelector('.kavo-splash-stage') === null;")) return "the splash stayed";
  return {};
}

}  // namespace kavo::test
