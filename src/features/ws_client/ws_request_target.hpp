// Where a WebSocket URL text points: scheme, host, port and the request target of the
// opening handshake. The text is taken as it is (the first connect hands over the
// parser's normalised form, reconnects the stored text verbatim).
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace kavo::ws_client {

struct WsRequestTarget {
  bool tls = false;          // wss
  std::string host;          // for resolving, SNI and the certificate check; no brackets
  std::uint16_t port = 0;    // the URL's own, else 80 (ws) / 443 (wss)
  std::string host_header;   // the authority without user info: "h", "h:81", "[::1]:81"
  std::string target;        // path and query; "/" when the URL has no path
  bool operator==(const WsRequestTarget&) const = default;
};

// Splits an absolute ws/wss URL; the fragment is dropped. Errors, as the client words
// them: "URL error: URL scheme not supported", "URL error: URL contains empty host name",
// "HTTP format error: invalid uri character", "HTTP format error: invalid port".
std::expected<WsRequestTarget, std::string> request_target(std::string_view url);

// A host that is an IPv4 or IPv6 literal gets no SNI name.
bool is_ip_literal(std::string_view host);

}  // namespace kavo::ws_client
