// Opening links with the desktop's default application: http, https and mailto only.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kavo::platform::shell::plugins {

// Starts a program (argv[0] looked up in PATH) without a shell.
using Spawn = std::function<std::expected<void, std::string>(const std::vector<std::string>& argv)>;

// posix_spawnp of `argv`; the child is reaped on a detached thread, so the call
// returns as soon as the program has started.
std::expected<void, std::string> spawn_detached(const std::vector<std::string>& argv);

// The normalised text of `url` when it may be opened: an absolute URL (parsed by
// the WHATWG rules) whose scheme is http or https (with a host) or mailto.
std::expected<std::string, std::string> openable_url(std::string_view url);

// Runs `xdg-open <normalised url>` (one argv element) after openable_url accepts it.
std::expected<void, std::string> open_url(std::string_view url, const Spawn& spawn = spawn_detached);

}  // namespace kavo::platform::shell::plugins
