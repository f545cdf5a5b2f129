/*
 * Parses, orders and prints version numbers. Parsing peels the text from its end: the build part
 * from the first '+', then the pre-release from the first '-', so that what is left must be
 * exactly three numbers. The comparison relies on rules that parsing enforces, above all that
 * numeric identifiers have no leading zeros, so an AppVersion filled by hand has to keep them too.
 */
#include "features/updater/app_version.hpp"

#include <algorithm>
#include <charconv>

namespace kavo::updater {

namespace {

bool is_digits(std::string_view s) {
  return !s.empty() && std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view s) {
  return !s.empty() && std::ranges::all_of(s, [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// A lone "0" passes because the zero test needs a second digit. from_chars reports a value above
// 2^64-1 through its error code, which becomes the "too large" message.
std::expected<std::uint64_t, std::string> number(std::string_view s, std::string_view what) {
  if (!is_digits(s)) return std::unexpected("invalid version: " + std::string(what) + " is not a number");
  if (s.size() > 1 && s[0] == '0') return std::unexpected("invalid version: " + std::string(what) + " has a leading zero");
  std::uint64_t out = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  if (ec != std::errc() || end != s.data() + s.size())
    return std::unexpected("invalid version: " + std::string(what) + " is too large");
  return out;
}

// Empty pieces are kept: "1..2" gives "1", "" and "2", and an empty text gives one empty piece.
// The callers need them to refuse stray separators.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    const auto at = s.find(sep, start);
    out.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return out;
    start = at + 1;
  }
}

}  // namespace

std::expected<AppVersion, std::string> parse_version(std::string_view text) {
  if (text.starts_with('v')) text.remove_prefix(1);
  AppVersion v;
  // The build part has to come off first because it may hold a '-': in "1.2.3+a-b" a search for
  // the dash would otherwise take "b" as a pre-release.
  if (const auto plus = text.find('+'); plus != std::string_view::npos) {
    const auto build = text.substr(plus + 1);
    for (auto part : split(build, '.'))
      if (!is_identifier(part)) return std::unexpected(std::string("invalid version: bad build part"));
    v.build = std::string(build);
    text = text.substr(0, plus);
  }
  // Only the first dash separates; later ones belong to the identifiers, so "1.0.0-rc-1" has the
  // single identifier "rc-1".
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    for (auto part : split(text.substr(dash + 1), '.')) {
      if (!is_identifier(part)) return std::unexpected(std::string("invalid version: bad pre-release part"));
      if (is_digits(part) && part.size() > 1 && part[0] == '0')
        return std::unexpected(std::string("invalid version: pre-release number has a leading zero"));
      v.pre.emplace_back(part);
    }
    text = text.substr(0, dash);
  }
  const auto parts = split(text, '.');
  if (parts.size() != 3) return std::unexpected(std::string("invalid version: expected MAJOR.MINOR.PATCH"));
  auto major = number(parts[0], "major");
  if (!major) return std::unexpected(major.error());
  auto minor = number(parts[1], "minor");
  if (!minor) return std::unexpected(minor.error());
  auto patch = number(parts[2], "patch");
  if (!patch) return std::unexpected(patch.error());
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

std::strong_ordering compare_versions(const AppVersion& a, const AppVersion& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A release ranks above its own pre-releases.
  if (a.pre.empty() || b.pre.empty()) return a.pre.empty() <=> b.pre.empty();
  const std::size_t n = std::min(a.pre.size(), b.pre.size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::string& x = a.pre[i];
    const std::string& y = b.pre[i];
    const bool xn = is_digits(x);
    const bool yn = is_digits(y);
    if (xn && yn) {
      // No leading zeros: the longer number is the larger one.
      if (auto c = x.size() <=> y.size(); c != 0) return c;
      // Digit strings of equal length sort by bytes as they do by value. Nothing is converted, so
      // identifiers too long for 64 bits compare correctly as well.
      if (auto c = x.compare(y) <=> 0; c != 0) return c;
    } else if (xn != yn) {
      return xn ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto c = x.compare(y) <=> 0; c != 0) {
      return c;
    }
  }
  // The shared identifiers are all equal here, so the longer list ranks higher: "1.0.0-rc" is
  // below "1.0.0-rc.1".
  return a.pre.size() <=> b.pre.size();
}

std::string version_text(const AppVersion& v) {
  std::string out = std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
  for (std::size_t i = 0; i < v.pre.size(); ++i) out += (i == 0 ? "-" : ".") + v.pre[i];
  if (!v.build.empty()) out += "+" + v.build;
  return out;
}

}  // namespace kavo::updater
