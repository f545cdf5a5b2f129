// Serving the embedded web UI: which table entry answers a request path, its
// decompressed bytes and content type.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/app_context.hpp"

namespace kavo::platform::shell {

struct AssetResponse {
  std::string key;                  // the entry served ("/index.html"), not the requested path
  std::vector<std::uint8_t> bytes;  // decompressed; pages with invalid UTF-8 replaced by U+FFFD
  std::string mime;
};

// Finds the entry for a request path ("/", "index.html?mode=hub", "/assets/x.js"):
// query and fragment dropped, one trailing "/" removed, percent-decoded, then the
// key itself, key + ".html", key + "/index.html" and finally "/index.html".
// An entry that fails to decompress counts as missing. No CSP is ever added.
std::expected<AssetResponse, std::string> lookup_asset(std::span<const EmbeddedAsset> table,
                                                       std::string_view request_path);

// Content type by the key's extension; application/octet-stream when unknown.
std::string_view mime_for(std::string_view key);

// One whole brotli stream; nullopt when it is not a complete valid stream.
std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stream);

}  // namespace kavo::platform::shell
