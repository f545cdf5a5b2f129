// The scoped file protocol: which local files a page may show.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/app_context.hpp"

namespace kavo::platform::shell {

// Resolves a requested file path (percent-encoded or not) to the canonical path
// of a regular file strictly inside one scope root (roots canonicalised too).
// Refused: relative paths, NUL bytes, anything that leaves every root once
// symlinks and ".." are resolved, the roots themselves, sibling names sharing a
// root's prefix. Only metadata is looked at; nothing of a refused file is read.
// The caller opens the returned path, never the requested one.
std::expected<std::filesystem::path, std::string> resolve_scoped_file(
    const std::vector<FileScope>& scopes, std::string_view requested_path);

}  // namespace kavo::platform::shell
