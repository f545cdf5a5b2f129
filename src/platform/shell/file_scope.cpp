/*
 * Turns a path requested by a page into a file path inside one of the configured scopes, or an
 * error text.
 */
#include "platform/shell/file_scope.hpp"

#include <system_error>

#include "util/path_scope.hpp"
#include "util/text.hpp"

namespace kavo::platform::shell {

std::expected<std::filesystem::path, std::string> resolve_scoped_file(
    const std::vector<FileScope>& scopes, std::string_view requested_path) {
  const std::string decoded = util::percent_decode(requested_path);
  // Checked after decoding, because %00 becomes a NUL only then.
  if (decoded.find('\0') != std::string::npos) return std::unexpected("path not allowed by the file scope");
  const std::filesystem::path requested(decoded);
  for (const auto& scope : scopes) {
    const auto resolved = util::resolve_inside(scope.root, requested);
    // The first scope that holds the path decides; if it is no regular file there, later scopes
    // are not tried.
    if (!resolved) continue;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(*resolved, ec)) return std::unexpected("file not found: " + decoded);
    return *resolved;
  }
  return std::unexpected("path not allowed by the file scope: " + decoded);
}

}  // namespace kavo::platform::shell
