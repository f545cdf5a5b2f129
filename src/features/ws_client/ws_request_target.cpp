#include "features/ws_client/ws_request_target.hpp"
#include "util/text.hpp"

#include <arpa/inet.h>

#include <string_view>

namespace kavo::ws_client {

namespace {

constexpr std::string_view kSchemeError = "URL error: URL scheme not supported";
constexpr std::string_view kEmptyHost = "URL error: URL contains empty host name";
constexpr std::string_view kBadChar = "HTTP format error: invalid uri character";
constexpr std::string_view kBadPort = "HTTP format error: invalid port";

// Bytes a request URI may not carry: controls, space, non-ASCII and the RFC 3986 excluded set.
bool is_uri_byte(unsigned char c) {
  if (c <= 0x20 || c >= 0x7F) return false;
  switch (c) {
    case '"': case '<': case '>': case '\\': case '^': case '`': case '{': case '|': case '}':
      return false;
    default:
      return true;
  }
}

}  // namespace

bool is_ip_literal(std::string_view host) {
  const std::string text(host);
  unsigned char buf[16];
  return ::inet_pton(AF_INET, text.c_str(), buf) == 1 || ::inet_pton(AF_INET6, text.c_str(), buf) == 1;
}

std::expected<WsRequestTarget, std::string> request_target(std::string_view url) {
  const auto colon = url.find("://");
  if (colon == std::string_view::npos) return std::unexpected(std::string(kSchemeError));
  WsRequestTarget out;
  const auto scheme = url.substr(0, colon);
  if (util::ascii_iequal(scheme, "ws")) {
    out.tls = false;
  } else if (util::ascii_iequal(scheme, "wss")) {
    out.tls = true;
  } else {
    return std::unexpected(std::string(kSchemeError));
  }
  auto rest = url.substr(colon + 3);
  if (const auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
  for (const char c : rest)
    if (!is_uri_byte(static_cast<unsigned char>(c))) return std::unexpected(std::string(kBadChar));

  const auto end = rest.find_first_of("/?");
  auto authority = rest.substr(0, end);
  std::string_view path_query = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);

  std::string_view host;
  std::string_view port_text;
  bool has_port = false;
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::unexpected(std::string(kBadChar));
    host = authority.substr(1, close - 1);
    const auto after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::unexpected(std::string(kBadChar));
      port_text = after.substr(1);
      has_port = true;
    }
  } else {
    const auto c = authority.rfind(':');
    host = authority.substr(0, c);
    if (c != std::string_view::npos) {
      port_text = authority.substr(c + 1);
      has_port = true;
    }
  }
  if (host.empty()) return std::unexpected(std::string(kEmptyHost));

  out.port = out.tls ? 443 : 80;
  if (has_port && !port_text.empty()) {
    unsigned long value = 0;
    for (const char c : port_text) {
      if (c < '0' || c > '9') return std::unexpected(std::string(kBadPort));
      value = value * 10 + static_cast<unsigned long>(c - '0');
      if (value > 65535) return std::unexpected(std::string(kBadPort));
    }
    out.port = static_cast<std::uint16_t>(value);
  }
  out.host = std::string(host);
  out.host_header = std::string(authority);
  if (has_port && port_text.empty()) out.host_header.pop_back();  // "h:" names no port
  // An empty path, or a query alone, is under the root.
  out.target.clear();
  if (path_query.empty() || path_query.front() == '?') out.target.push_back('/');
  out.target.append(path_query);
  return out;
}

}  // namespace kavo::ws_client
