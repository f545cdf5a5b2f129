#include "support/signed_in.hpp"

#include <regex>

namespace kavo::test {

std::string sign_in_from_screen(Driver& wd, const StandInOpener& opener, int port, const std::string& ticket,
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

std::string sign_in_through_login_page(Driver& wd, const StandInOpener& opener, int port,
                                       const std::map<std::string, std::string>& env, const std::string& program) {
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
  Child second({program, link[1].str()}, env);
  if (!second.wait_exit(60s)) return "the second start did not end";
  return {};
}

}  // namespace kavo::test
