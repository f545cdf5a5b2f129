/*
 * Checks that a path stays under a root: resolve_inside canonicalises both, then strictly_inside
 * compares whole components, so "/data" does not contain "/database".
 */
#include "util/path_scope.hpp"

#include <algorithm>
#include <system_error>

namespace kavo::util {

namespace fs = std::filesystem;

bool strictly_inside(const fs::path& path, const fs::path& root) {
  fs::path base = root;
  // "/a/b/" ends in an empty component, which would mismatch the "c" of "/a/b/c"; a bare "/" has
  // no relative part and stays.
  if (base.has_relative_path() && base.filename().empty()) base = base.parent_path();
  const auto [r, p] = std::mismatch(base.begin(), base.end(), path.begin(), path.end());
  if (r != base.end()) return false;
  return std::any_of(p, path.end(), [](const fs::path& part) { return !part.empty(); });
}

std::optional<fs::path> resolve_inside(const fs::path& root, const fs::path& path) {
  if (!path.is_absolute()) return std::nullopt;
  std::error_code ec;
  const fs::path resolved_root = fs::weakly_canonical(root, ec);
  if (ec || !resolved_root.is_absolute()) return std::nullopt;
  const fs::path resolved = fs::weakly_canonical(path, ec);
  if (ec || !strictly_inside(resolved, resolved_root)) return std::nullopt;
  return resolved;
}

}  // namespace kavo::util
