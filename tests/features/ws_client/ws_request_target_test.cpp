/*
 * Checks how a ws or wss URL is split into the TLS flag, the host to connect to, the port, the
 * Host header and the request target, and which error text a bad URL gives. A table holds either
 * the expected parts or the expected error for a URL, and a second test covers the recognition of
 * IP literals.
 */
#include "features/ws_client/ws_request_target.hpp"

#include <gtest/gtest.h>

namespace kavo::ws_client {
namespace {

struct Case {
  std::string url;
  std::expected<WsRequestTarget, std::string> expected;
};

WsRequestTarget t(bool tls, std::string host, std::uint16_t port, std::string header, std::string target) {
  return {tls, std::move(host), port, std::move(header), std::move(target)};
}

std::unexpected<std::string> err(std::string text) { return std::unexpected(std::move(text)); }

TEST(WsRequestTarget, SplitsTheUrlTheWayTheHandshakeUsesIt) {
  // A missing or empty port falls back to 80 or 443 and stays out of the header. User info and
  // fragment are dropped, and a query without a path gets a "/" in front. Port 65536 is one more
  // than 16 bits can hold.
  const std::vector<Case> cases = {
      {"ws://example.com", t(false, "example.com", 80, "example.com", "/")},
      {"wss://example.com", t(true, "example.com", 443, "example.com", "/")},
      {"ws://example.com:8080/a/b?x=1&y=2", t(false, "example.com", 8080, "example.com:8080", "/a/b?x=1&y=2")},
      {"wss://example.com/path#frag", t(true, "example.com", 443, "example.com", "/path")},
      {"ws://example.com?q", t(false, "example.com", 80, "example.com", "/?q")},
      {"ws://user:pw@example.com:81/", t(false, "example.com", 81, "example.com:81", "/")},
      {"ws://[::1]:9000/s", t(false, "::1", 9000, "[::1]:9000", "/s")},
      {"ws://[::1]/", t(false, "::1", 80, "[::1]", "/")},
      {"ws://Example.COM:/", t(false, "Example.COM", 80, "Example.COM", "/")},
      {"WSS://h/", t(true, "h", 443, "h", "/")},
      {"http://h/", err("URL error: URL scheme not supported")},
      {"ws:/h", err("URL error: URL scheme not supported")},
      {"ws://", err("URL error: URL contains empty host name")},
      {"ws://:80/", err("URL error: URL contains empty host name")},
      {"ws://exa mple/", err("HTTP format error: invalid uri character")},
      {"ws://h/\xC3\xA9", err("HTTP format error: invalid uri character")},
      {"ws://[::1/", err("HTTP format error: invalid uri character")},
      {"ws://h:65536/", err("HTTP format error: invalid port")},
      {"ws://h:8x/", err("HTTP format error: invalid port")},
  };
  // Comparing the expected objects covers both outcomes: a value never equals an error.
  for (const auto& c : cases) EXPECT_EQ(request_target(c.url), c.expected) << c.url;
}

TEST(WsRequestTarget, IpLiteralsGetNoServerName) {
  for (const char* ip : {"127.0.0.1", "::1", "2001:db8::5"}) EXPECT_TRUE(is_ip_literal(ip)) << ip;
  // A name that merely begins like an address is not a literal, and neither is the empty string.
  for (const char* host : {"localhost", "example.com", "127.0.0.1.nip.io", ""}) EXPECT_FALSE(is_ip_literal(host)) << host;
}

}  // namespace
}  // namespace kavo::ws_client
