#include "platform/shell/plugins/opener.hpp"

#include <gtest/gtest.h>

namespace {

using namespace kavo::platform::shell::plugins;

TEST(Opener, OnlyWebAndMailAddressesAreOpened) {
  struct Case {
    std::string url;
    bool opened;
  };
  const std::vector<Case> cases = {
      {"https://kavomate.example/desktop-login?state=abc", true},
      {"http://example.com", true},
      {"HTTPS://EXAMPLE.COM/x", true},
      {"Http://example.com:8080/", true},
      {"https://user@example.com/", true},
      {"mailto:support@kavomate.example", true},
      {"MAILTO:a@b.c?subject=hi", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"kavomate://auth/callback", false},
      {"steam://rungameid/570", false},
      {"tel:+123", false},
      {"ftp://example.com", false},
      {"https:example.com", false},
      {"https://", false},
      {"https:///path", false},
      {"https://user@/x", false},
      {"https://:80/", false},
      {"//example.com", false},
      {"example.com", false},
      {"-https://example.com", false},
      {"--help", false},
      {"https://example.com/a b", false},
      {"https://example.com/\n", false},
      {" https://example.com", false},
      {"", false},
  };
  for (const auto& c : cases) {
    std::vector<std::vector<std::string>> spawned;
    const Spawn record = [&](const std::vector<std::string>& argv) -> std::expected<void, std::string> {
      spawned.push_back(argv);
      return {};
    };
    const auto result = open_url(c.url, record);
    EXPECT_EQ(result.has_value(), c.opened) << c.url;
    if (c.opened) {
      ASSERT_EQ(spawned.size(), 1u) << c.url;
      EXPECT_EQ(spawned[0], (std::vector<std::string>{"xdg-open", c.url}));
    } else {
      EXPECT_TRUE(spawned.empty()) << c.url;
    }
  }
}

TEST(Opener, RefusalNamesTheSchemeAndSpawnFailuresArePassedOn) {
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
  EXPECT_TRUE(missing.error().starts_with("failed to run kavo-no-such-program-xyz")) << missing.error();
  EXPECT_FALSE(spawn_detached({}));
}

}  // namespace
