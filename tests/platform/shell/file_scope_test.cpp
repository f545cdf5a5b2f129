#include "platform/shell/file_scope.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using kavo::platform::shell::resolve_scoped_file;
using kavo::platform::shell::FileScope;

TEST(FileScope, OnlyFilesStrictlyInsideAScopeAreServed) {
  kavo::test::TempDir tmp;
  const auto& d = tmp.path();
  const auto image = tmp.write("data/game-visuals/cover.png", "png");
  const auto nested = tmp.write("data/game-visuals/game 1/art.webp", "webp");
  const auto overlay = tmp.write("app/assets/overlay/cat/idle.gif", "gif");
  tmp.write("data/game-visuals-evil/x.png", "evil");
  tmp.write("data/cover.png", "copy elsewhere");
  tmp.write("secret.txt", "secret");
  fs::create_symlink(d / "secret.txt", d / "data/game-visuals/link.png");
  fs::create_symlink(d / "data", d / "data/game-visuals/up");
  fs::create_directories(d / "data/game-visuals/dir.png");
  // The resource folder reached through a symlink, as in the build tree.
  fs::create_symlink(d / "app/assets", d / "exe-assets");
  fs::create_symlink(d / "data/game-visuals/cover.png", d / "data/game-visuals/alias.png");

  const std::vector<FileScope> scopes = {{d / "exe-assets/overlay"}, {d / "data/game-visuals"}};
  struct Case {
    std::string request;
    std::optional<fs::path> served;
  };
  const auto s = [&](const fs::path& p) { return p.string(); };
  const std::vector<Case> cases = {
      {s(image), image},
      {s(nested), nested},
      {s(d / "data/game-visuals/game%201/art.webp"), nested},
      {s(d / "exe-assets/overlay/cat/idle.gif"), overlay},
      {s(overlay), overlay},
      {s(d / "data/game-visuals/alias.png"), image},  // a link that stays inside
      {s(d / "data/game-visuals/../cover.png"), std::nullopt},
      {s(d / "data/game-visuals/..%2Fcover.png"), std::nullopt},
      {s(d / "data/game-visuals/../../secret.txt"), std::nullopt},
      {s(d / "data/game-visuals/link.png"), std::nullopt},   // symlink escape
      {s(d / "data/game-visuals/up/cover.png"), std::nullopt},
      {s(d / "data/game-visuals-evil/x.png"), std::nullopt},  // sibling sharing the prefix
      {s(d / "data/cover.png"), std::nullopt},
      {s(d / "data/game-visuals"), std::nullopt},
      {s(d / "data/game-visuals/"), std::nullopt},
      {s(d / "data/game-visuals/dir.png"), std::nullopt},
      {s(d / "data/game-visuals/missing.png"), std::nullopt},
      {"data/game-visuals/cover.png", std::nullopt},
      {"cover.png", std::nullopt},
      {"", std::nullopt},
      {s(d / "data/game-visuals/cover.png%00.txt"), std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = resolve_scoped_file(scopes, c.request);
    if (c.served) {
      ASSERT_TRUE(got) << c.request << ": " << got.error();
      EXPECT_EQ(*got, fs::canonical(*c.served)) << c.request;
    } else {
      EXPECT_FALSE(got) << c.request << " -> " << got.value_or("");
    }
  }
}

TEST(FileScope, RefusalNamesTheReason) {
  kavo::test::TempDir tmp;
  tmp.write("scope/a.png", "a");
  tmp.write("other.png", "o");
  const std::vector<FileScope> scopes = {{tmp.path() / "scope"}};
  const auto outside = resolve_scoped_file(scopes, (tmp.path() / "other.png").string());
  ASSERT_FALSE(outside);
  EXPECT_TRUE(outside.error().starts_with("path not allowed by the file scope: ")) << outside.error();
  const auto missing = resolve_scoped_file(scopes, (tmp.path() / "scope/b.png").string());
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("file not found: ")) << missing.error();
  // A scope whose folder does not exist yet serves nothing and refuses nothing wrongly.
  const std::vector<FileScope> absent = {{tmp.path() / "not-yet"}};
  EXPECT_FALSE(resolve_scoped_file(absent, (tmp.path() / "not-yet/a.png").string()));
  EXPECT_FALSE(resolve_scoped_file({}, (tmp.path() / "scope/a.png").string()));
}

}  // namespace
