// One HTTPS GET into memory for the updater (libcurl; blocking: run it on the blocking
// pool). Only https, redirects included (at most 10); a body over the cap, a status
// other than 2xx or a body shorter than its announced length is a failure.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

namespace kavo::updater {

struct FetchOptions {
  long timeout_ms = 0;  // the whole transfer; 0: no limit
  std::uint64_t max_bytes = 0;
  std::string ca_file;  // trust anchors in place of the system's (tests); empty: the system's
  // The response head was accepted: its announced length, when there is one.
  std::function<void(std::optional<std::uint64_t>)> on_start;
  std::function<void(std::uint64_t)> on_chunk;  // each piece of the body as it arrives
};

std::expected<std::string, std::string> fetch_https(const std::string& url, const FetchOptions& options);

}  // namespace kavo::updater
