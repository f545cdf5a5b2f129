/*
 * Checks which addresses open_url passes on to xdg-open, in what form, and how a start is
 * reported. The first two tests give open_url a Spawn callback in place of a real process start,
 * so the outcome is read from the recorded argument list and the returned expected. The last test
 * starts real processes through spawn_detached.
 */
#include "platform/shell/plugins/opener.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace {

using namespace kavo::platform::shell::plugins;

TEST(Opener, OnlyWebAndMailAddressesAreOpened) {
  struct Case {
    std::string url;
    std::optional<std::string> opened;  // the argument handed to xdg-open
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
    std::vector<std::vector<std::string>> spawned;
    const Spawn record = [&](const std::vector<std::string>& argv) -> std::expected<void, std::string> {
      spawned.push_back(argv);
      return {};
    };
    const auto result = open_url(c.url, record);
    EXPECT_EQ(result.has_value(), c.opened.has_value()) << c.url;
    if (c.opened) {
      // Stops the test before spawned[0] could be read from an empty vector.
      ASSERT_EQ(spawned.size(), 1u) << c.url;
      EXPECT_EQ(spawned[0], (std::vector<std::string>{"xdg-open", *c.opened}));
    } else {
      EXPECT_TRUE(spawned.empty()) << c.url;
    }
  }
}

TEST(Opener, RefusalNamesTheSchemeAndSpawnFailuresArePassedOn) {
  // A refusal has to be decided before the spawn, so merely calling this fails the test.
  const Spawn never = [](const std::vector<std::string>&) -> std::expected<void, std::string> {
    ADD_FAILURE() << "spawned";
    return {};
  };
  EXPECT_EQ(open_url("file:///etc/passwd", never).error(), "opening file addresses is not allowed");
  EXPECT_EQ(open_url("not a url", never).error(), "invalid URL: not a url");
  const Spawn failing = [](const std::vector<std::string>&) -> std::expected<void, std::string> {
    return std::unexpected("failed to run xdg-open: No such file or directory");
  };
  EXPECT_EQ(open_url("https://example.com", failing).error(), "failed to run xdg-open: No such file or directory");
}

TEST(Opener, SpawnRunsTheProgramWithoutAShell) {
  EXPECT_TRUE(spawn_detached({"true"}));
  EXPECT_TRUE(spawn_detached({"sh", "-c", "exit 3"}));  // started; the exit status is the child's business
  const auto missing = spawn_detached({"kavo-no-such-program-xyz"});
  ASSERT_FALSE(missing);
  // Only the beginning is compared; the system's reason may follow it.
  EXPECT_TRUE(missing.error().starts_with("failed to run kavo-no-such-program-xyz")) << missing.error();
  // With an empty list there is no program to name, which counts as a failed start.
  EXPECT_FALSE(spawn_detached({}));
}

}  // namespace
