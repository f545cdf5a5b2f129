// URL parsing and serialisation by the WHATWG URL rules (absolute URLs, no base).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace kavo::util {

// A parsed URL; every component is stored in its serialised, percent-encoded form.
struct Url {
  std::string scheme;                 // lower case, without ":"
  std::string username;
  std::string password;
  std::optional<std::string> host;    // domain, IPv4 text, "[v6]" or opaque host; may be ""
  std::optional<std::uint16_t> port;  // absent when it is the scheme's default
  std::string path;                   // "/a/b" for hierarchical paths, the text itself for opaque ones
  std::optional<std::string> query;   // without "?"
  std::optional<std::string> fragment;  // without "#"

  bool operator==(const Url&) const = default;
};

// Parses an absolute URL. Errors: "empty host", "invalid international domain
// name", "invalid port number", "invalid IPv4 address", "invalid IPv6 address",
// "invalid domain character", "relative URL without a base",
// "URLs more than 4 GB are not supported".
std::expected<Url, std::string> parse_url(std::string_view input);

// The URL's normalised text.
std::string serialize_url(const Url& url);

// parse_url followed by serialize_url.
std::expected<std::string, std::string> normalize_url(std::string_view input);

// True for ftp, file, http, https, ws and wss.
bool is_special_scheme(std::string_view scheme);

// 21 ftp, 80 http/ws, 443 https/wss; none for other schemes.
std::optional<std::uint16_t> default_port(std::string_view scheme);

}  // namespace kavo::util
