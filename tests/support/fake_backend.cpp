#include "support/fake_backend.hpp"

#include <regex>

namespace kavo::test {

std::optional<int> loopback_port(std::string_view url) {
  static const std::regex form(R"(^http://127\.0\.0\.1:(\d{2,5})/?$)");
  std::cmatch m;
  if (!std::regex_match(url.begin(), url.end(), m, form)) return std::nullopt;
  return std::stoi(m[1].str());
}

std::string StandInOpener::last_login_state() const {
  static const std::regex page(R"(^https?://[^?]+/desktop-login\?state=([0-9a-f]{64})$)");
  std::string state;
  for (const auto& line : opened()) {
    std::smatch m;
    if (std::regex_match(line, m, page)) state = m[1].str();
  }
  return state;
}

}  // namespace kavo::test
