// Path containment for the plugins that take paths from pages.
#pragma once

#include <filesystem>
#include <optional>

namespace kavo::util {

// True when `path` lies strictly below `root`, compared component by component
// (pass both canonical; a trailing separator on `root` is ignored).
bool strictly_inside(const std::filesystem::path& path, const std::filesystem::path& root);

// `path` with symlinks and ".." resolved (through the part that exists) when it is
// absolute and ends up strictly below `root` (resolved the same way); nullopt otherwise.
std::optional<std::filesystem::path> resolve_inside(const std::filesystem::path& root,
                                                    const std::filesystem::path& path);

}  // namespace kavo::util
