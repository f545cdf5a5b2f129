/*
 * Pins how version text is read, printed back and ordered, in line with the precedence rules of
 * semantic versioning. The tests all start from parse_version, so the ordering checks depend on
 * its accepting their texts.
 */
#include "features/updater/app_version.hpp"

#include <gtest/gtest.h>

namespace kavo::updater {
namespace {

TEST(AppVersion, ReadsReleasesPreReleasesAndBuilds) {
  struct Case {
    const char* text;
    const char* canonical;
  };
  const Case cases[] = {
      {"0.0.8", "0.0.8"},           {"v1.2.3", "1.2.3"},
      {"1.4.0-rc.1", "1.4.0-rc.1"}, {"1.4.0-beta-2.x.7+build.9", "1.4.0-beta-2.x.7+build.9"},
      {"10.20.30+abc", "10.20.30+abc"},
  };
  for (const auto& c : cases) {
    auto v = parse_version(c.text);
    ASSERT_TRUE(v.has_value()) << c.text << ": " << v.error();
    // The leading "v" is dropped, while pre-release and build parts are kept: "v1.2.3" prints as
    // "1.2.3".
    EXPECT_EQ(version_text(*v), c.canonical);
  }
}

TEST(AppVersion, RefusesWhatIsNotAVersion) {
  // "99999999999999999999.0.0" is too large for 64 bits and has to be refused, not wrapped to a
  // smaller number. "01.2.3" and "1.2.3-01" fail on their leading zeros.
  for (const char* text : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3-01", "1.2.3+", "1.2.3-a..b",
                           "1.2.3 ", " 1.2.3", "vv1.2.3", "1.-2.3", "99999999999999999999.0.0", "1.2.3-é"}) {
    EXPECT_FALSE(parse_version(text).has_value()) << '"' << text << '"';
  }
}

TEST(AppVersion, OrdersByPrecedence) {
  // Each is below the next.
  const char* ascending[] = {"0.0.8",       "0.0.9",       "0.1.0",      "1.0.0-alpha", "1.0.0-alpha.1",
                             "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",
                             "1.0.0",       "1.0.10",      "2.0.0"};
  // Compares neighbours in both directions. "beta.2" before "beta.11" shows numeric parts compared
  // as numbers, since as text "11" would come first.
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    const auto a = parse_version(ascending[i]).value();
    const auto b = parse_version(ascending[i + 1]).value();
    EXPECT_TRUE(compare_versions(a, b) < 0) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_TRUE(compare_versions(b, a) > 0) << ascending[i + 1] << " > " << ascending[i];
  }
  // Build parts and a "v" play no part.
  EXPECT_TRUE(compare_versions(parse_version("v1.2.3+a").value(), parse_version("1.2.3+b").value()) == 0);
}

}  // namespace
}  // namespace kavo::updater
