// Opening links with the desktop's default application: http, https and mailto only.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/process/process_launcher.hpp"

namespace kavo::platform::posix {

// The normalised text of `url` when it may be opened: an absolute URL (parsed by
// the WHATWG rules) whose scheme is http or https (with a host) or mailto.
std::expected<std::string, std::string> openable_url(std::string_view url);

// Hands the normalised URL to `launcher.open_uri` after openable_url accepts it.
std::expected<void, std::string> open_url(std::string_view url, process::ProcessLauncher& launcher);

}  // namespace kavo::platform::posix
