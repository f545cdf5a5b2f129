/*
 * Checks what open_url hands to a launcher for a given address, and which error it returns when it
 * refuses one or when the launcher fails. A FakeLauncher records opened URIs and spawned programs,
 * so nothing is really started. Each table row gets a new launcher, which keeps the records of one
 * address apart from the next.
 */
#include "platform/posix/opener.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "platform/fake/fake_launcher.hpp"

namespace {

using kavo::platform::fake::FakeLauncher;
using kavo::platform::posix::open_url;

TEST(Opener, OnlyWebAndMailAddressesAreOpened) {
  struct Case {
    std::string url;
    std::optional<std::string> opened;  // the URI handed to the launcher
  };
  const std::vector<Case> cases = {
      {"https://kavomate.example/desktop-login?state=abc", "https://kavomate.example/desktop-login?state=abc"},
      {"http://example.com", "http://example.com/"},
      {"HTTPS://EXAMPLE.COM/x", "https://example.com/x"},
      {"Http://example.com:8080/", "http://example.com:8080/"},
      {"https://user@example.com/", "https://user@example.com/"},
      {"https://example.com/a b", "https://example.com/a%20b"},
      {" https://example.com/\n", "https://example.com/"},
      {"mailto:support@kavomate.example", "mailto:support@kavomate.example"},
      {"MAILTO:a@b.c?subject=hi", "mailto:a@b.c?subject=hi"},
      {"file:///etc/passwd", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      {"kavomate://auth/callback", std::nullopt},
      {"steam://rungameid/570", std::nullopt},
      {"tel:+123", std::nullopt},
      {"ftp://example.com", std::nullopt},
      {"https://", std::nullopt},
      {"https://user@/x", std::nullopt},
      {"https://:80/", std::nullopt},
      {"//example.com", std::nullopt},
      {"example.com", std::nullopt},
      {"-https://example.com", std::nullopt},
      {"--help", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    FakeLauncher launcher;
    const auto result = open_url(c.url, launcher);
    EXPECT_EQ(result.has_value(), c.opened.has_value()) << c.url;
    if (c.opened) {
      EXPECT_EQ(launcher.opened(), (std::vector<std::string>{*c.opened})) << c.url;
    } else {
      EXPECT_TRUE(launcher.opened().empty()) << c.url;
    }
    // The address has to go through the launcher's URI opening, not through a program start,
    // whether it was accepted or not.
    EXPECT_TRUE(launcher.spawns().empty()) << c.url;
  }
}

TEST(Opener, RefusalNamesTheSchemeAndOpenFailuresArePassedOn) {
  FakeLauncher launcher;
  EXPECT_EQ(open_url("file:///etc/passwd", launcher).error(), "opening file addresses is not allowed");
  EXPECT_EQ(open_url("not a url", launcher).error(), "invalid URL: not a url");
  // Checked before the open result is changed: both refusals were made without asking the
  // launcher.
  EXPECT_TRUE(launcher.opened().empty());
  // From here on the launcher itself fails, and its text has to come back without an added prefix.
  launcher.set_open_result(std::unexpected(std::string("No such file or directory (os error 2)")));
  EXPECT_EQ(open_url("https://example.com", launcher).error(), "No such file or directory (os error 2)");
}

}  // namespace
