#include "features/games/store_operations.hpp"

#include <gtest/gtest.h>

#include "platform/fake/fake_clock.hpp"

namespace kavo::games {
namespace {

using platform::fake::FakeClock;

TEST(NormalizeExecutableName, Table) {
  const std::pair<std::string, std::string> cases[] = {
      {"Game-Win64-Shipping.exe", "game"},
      {" MyGame_DX12.EXE", "mygame"},
      {"Some Game x64 Launcher.exe", "some game x64 launcher"},
      {"x64game.exe", "x64game"},
      {"app.exe.exe", "app exe"},
      {"steam.exe", ""},
      {".exe", ""},
      {"exe", "exe"},
      {"\xC2\xA0" "A--b__c..d\xE3\x80\x80", "a b c d"},  // NBSP and U+3000 trimmed and separating
      {"Ärger.exe", "Ärger"},                             // non-ASCII letters keep their case
      {"game.steam.x64.exe", "game"},
      {"x64", ""},
      {"game\xFF.exe", "game\xFF"},  // a stray byte is not white space
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_executable_name(in), out) << in;
}

IgnoredProcess entry(std::string name, std::optional<std::string> path, IgnoreMode mode,
                     std::optional<std::uint64_t> expires = std::nullopt) {
  return {std::move(name), std::move(path), mode, 1, expires};
}

TEST(IsProcessIgnored, Table) {
  const FakeClock clock(1000);
  struct Case {
    const char* what;
    std::vector<IgnoredProcess> entries;
    std::string name;
    std::optional<std::string> path;
    bool ignored;
  };
  const Case cases[] = {
      {"empty store", {}, "game.exe", std::nullopt, false},
      {"normalised name, no path covers any path",
       {entry("Game-Win64-Shipping.exe", std::nullopt, IgnoreMode::NeverAsk)}, "game.exe", "D:\\x\\game.exe", true},
      {"path compared without ASCII case",
       {entry("a.exe", "C:\\Games\\A\\a.exe", IgnoreMode::NeverAsk)}, "A.EXE", "c:\\games\\a\\A.EXE", true},
      {"a path entry never covers a call without a path",
       {entry("a.exe", "C:\\Games\\A\\a.exe", IgnoreMode::NeverAsk)}, "a.exe", std::nullopt, false},
      {"another path", {entry("a.exe", "C:\\Games\\A\\a.exe", IgnoreMode::NeverAsk)}, "a.exe", "C:\\Other\\a.exe", false},
      {"non-ASCII case differs", {entry("a.exe", "C:\\Ä\\a.exe", IgnoreMode::NeverAsk)}, "a.exe", "C:\\ä\\a.exe", false},
      {"ignore_once lapsed at now", {entry("a.exe", std::nullopt, IgnoreMode::IgnoreOnce, 1000)}, "a.exe", std::nullopt, false},
      {"ignore_once still running", {entry("a.exe", std::nullopt, IgnoreMode::IgnoreOnce, 1001)}, "a.exe", std::nullopt, true},
      {"ignore_once without expiry", {entry("a.exe", std::nullopt, IgnoreMode::IgnoreOnce)}, "a.exe", std::nullopt, true},
      {"never_ask whatever its expiry", {entry("a.exe", std::nullopt, IgnoreMode::NeverAsk, 5)}, "a.exe", std::nullopt, true},
      {"lapsed entry passed over for a later one",
       {entry("a.exe", std::nullopt, IgnoreMode::IgnoreOnce, 10), entry("A.exe", std::nullopt, IgnoreMode::NeverAsk)},
       "a.exe", std::nullopt, true},
  };
  for (const auto& c : cases) {
    GameDetectionStore store;
    store.ignored_processes = c.entries;
    EXPECT_EQ(is_process_ignored(store, c.name, c.path, clock), c.ignored) << c.what;
  }
}

UserGameProcessBinding binding(std::string game, std::string normalized, std::optional<std::string> path,
                               std::uint64_t at) {
  UserGameProcessBinding b;
  b.game_id = std::move(game);
  b.game_name = "Name " + std::to_string(at);
  b.executable_name = normalized + ".exe";
  b.normalized_executable_name = std::move(normalized);
  b.executable_path = std::move(path);
  b.created_at = at;
  b.updated_at = at;
  return b;
}

TEST(UpsertUserBinding, ReplacesInPlaceKeepingCreatedAtOrAppends) {
  FakeClock clock(50);
  GameDetectionStore store;
  upsert_user_binding(store, binding("g", "a", "C:\\a.exe", 1), clock);
  upsert_user_binding(store, binding("h", "z", std::nullopt, 2), clock);
  EXPECT_EQ(store.updated_at, 50u);

  // Same game, same path: replaced in place; only created_at stays.
  clock.set(60);
  auto again = binding("g", "other", "C:\\a.exe", 9);
  again.source = BindingSource::UserConfirmed;
  upsert_user_binding(store, again, clock);
  ASSERT_EQ(store.user_bindings.size(), 2u);
  EXPECT_EQ(store.user_bindings[0].created_at, 1u);
  EXPECT_EQ(store.user_bindings[0].updated_at, 9u);
  EXPECT_EQ(store.user_bindings[0].normalized_executable_name, "other");
  EXPECT_EQ(store.user_bindings[0].source, BindingSource::UserConfirmed);
  EXPECT_EQ(store.updated_at, 60u);

  // Another name and another path (case only) for the same game: a second binding.
  upsert_user_binding(store, binding("g", "b", "C:\\A.EXE", 3), clock);
  // The same executable for another game: kept apart.
  upsert_user_binding(store, binding("k", "b", "C:\\A.EXE", 4), clock);
  ASSERT_EQ(store.user_bindings.size(), 4u);
  // Same game and normalised name, other path: replaces through the name.
  upsert_user_binding(store, binding("g", "b", std::nullopt, 5), clock);
  ASSERT_EQ(store.user_bindings.size(), 4u);
  EXPECT_EQ(store.user_bindings[2].executable_path, std::nullopt);
  EXPECT_EQ(store.user_bindings[2].created_at, 3u);
}

TEST(AddIgnoredProcess, MatchesExactNameAndPath) {
  FakeClock clock(70);
  GameDetectionStore store;
  add_ignored_process(store, {"a.exe", "C:\\a.exe", IgnoreMode::IgnoreOnce, 1, 99}, clock);
  add_ignored_process(store, {"a.exe", std::nullopt, IgnoreMode::NeverAsk, 2, std::nullopt}, clock);
  add_ignored_process(store, {"A.exe", "C:\\a.exe", IgnoreMode::NeverAsk, 3, std::nullopt}, clock);
  ASSERT_EQ(store.ignored_processes.size(), 3u);

  clock.set(80);
  add_ignored_process(store, {"a.exe", "C:\\a.exe", IgnoreMode::NeverAsk, 7, std::nullopt}, clock);
  ASSERT_EQ(store.ignored_processes.size(), 3u);
  EXPECT_EQ(store.ignored_processes[0].mode, IgnoreMode::NeverAsk);
  EXPECT_EQ(store.ignored_processes[0].expires_at, std::nullopt);
  EXPECT_EQ(store.ignored_processes[0].created_at, 1u);
  EXPECT_EQ(store.updated_at, 80u);

  // An equal record still restamps the store.
  clock.set(90);
  add_ignored_process(store, store.ignored_processes[1], clock);
  EXPECT_EQ(store.updated_at, 90u);
}

}  // namespace
}  // namespace kavo::games
