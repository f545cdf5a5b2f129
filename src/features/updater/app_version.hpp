// Version numbers of the application and of published updates: MAJOR.MINOR.PATCH with an
// optional pre-release ("-beta.2") and build part ("+abc"), compared by precedence.
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace kavo::updater {

struct AppVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;  // the dot-separated pre-release identifiers; empty: a release
  std::string build;             // ignored by comparisons
};

// Reads "1.2.3", "1.2.3-rc.1+build.5"; a leading "v" is allowed. Numbers have no
// leading zeros; identifiers are [0-9A-Za-z-] and not empty.
std::expected<AppVersion, std::string> parse_version(std::string_view text);

// Precedence: the numbers, then a release above its pre-releases, then the identifiers
// one by one (numeric below alphanumeric, numbers by value, text by bytes, fewer below more).
std::strong_ordering compare_versions(const AppVersion& a, const AppVersion& b);

// The canonical text ("1.2.3-rc.1+b"), without any "v".
std::string version_text(const AppVersion& v);

}  // namespace kavo::updater
