#include "platform/posix/opener.hpp"

#include "util/url.hpp"

namespace kavo::platform::posix {

std::expected<std::string, std::string> openable_url(std::string_view url) {
  const auto parsed = util::parse_url(url);
  if (!parsed) return std::unexpected(std::string("invalid URL: ").append(url));
  const bool web = parsed->scheme == "http" || parsed->scheme == "https";
  if (web && (!parsed->host || parsed->host->empty()))
    return std::unexpected(std::string("invalid URL: ").append(url));
  if (!web && parsed->scheme != "mailto")
    return std::unexpected("opening " + parsed->scheme + " addresses is not allowed");
  return util::serialize_url(*parsed);
}

std::expected<void, std::string> open_url(std::string_view url, process::ProcessLauncher& launcher) {
  auto target = openable_url(url);
  if (!target) return std::unexpected(target.error());
  return launcher.open_uri(*target);
}

}  // namespace kavo::platform::posix
