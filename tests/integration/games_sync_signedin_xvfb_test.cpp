// The game library's synchronisation in the real program under Xvfb, signed in against the
// fake backend: an executable bound here never leaves the machine, and a library that the
// backend answers with other machines' executables, paths and arguments starts nothing new
// and adds no argument to the local launch. The game joins through Home's catalogue search, is
// bound and started from its profile; the test build's games handle only reads the library.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kavo_build_settings.hpp"
#include "platform/gtk/gtk_shell.hpp"
#include "support/fake_backend.hpp"
#include "support/signed_in.hpp"
#include "xvfb_support.hpp"

namespace {

using namespace kavo::test;

constexpr auto kHub = "kavo://localhost/index.html?mode=hub";
constexpr auto kProbe = "window.__KAVO_GAMES_PROBE__";
constexpr auto kKey = "kavo.game-library.v1";
constexpr auto kUser = "user_test_1";
constexpr auto kGame = "elden-ring";
constexpr auto kElementKey = "element-6066-11e4-a52e-4f735466cecf";

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class GamesSyncSignedInXvfb : public FakeBackendXvfbTest {
protected:
  // A real click through WebDriver on the first element `using` `value` finds.
  void click(const std::string& value, const std::string& using_ = "css selector") {
    Json found;
    wait_until([&] { found = app->wd->call("POST", "/element", {{"using", using_}, {"value", value}}); return found.is_object() && found.contains(kElementKey); },
               15s);
    ASSERT_TRUE(found.is_object() && found.contains(kElementKey)) << "nothing at " << value << ": " << page_text();
    // A layer that is still leaving (the splash, a notice) may take a click meant for the page.
    Json answer;
    wait_until([&] { answer = app->wd->call("POST", "/element/" + found[kElementKey].get<std::string>() + "/click"); return answer.is_null() || !answer.contains("error"); },
               5s);
    ASSERT_TRUE(answer.is_null() || !answer.contains("error")) << value << ": " << answer.dump();
  }

  // Adds the game through Home's catalogue search, then opens its profile from its card.
  void add_and_open_profile() {
    ASSERT_TRUE(wait_for_page("return document.querySelector('#games-search-input') !== null && "
                              "document.querySelector('.kavo-splash-stage') === null;"))
        << page_text();
    const auto input = app->wd->call("POST", "/element", {{"using", "css selector"}, {"value", "#games-search-input"}});
    ASSERT_TRUE(input.is_object() && input.contains(kElementKey)) << input.dump();
    app->wd->call("POST", "/element/" + input[kElementKey].get<std::string>() + "/value", {{"text", "Elden Ring"}});
    click(std::string("[data-result=\"") + kGame + "\"] button");
    ASSERT_TRUE(wait_until([&] { return entry(kGame).is_object(); }, 15s)) << "the game did not join the library";
    click(std::string("[data-game-card=\"") + kGame + "\"] .home-card__art");
    ASSERT_TRUE(wait_for_page(std::string("return document.querySelector('[data-testid=\"game-profile\"][data-game-id=\"") + kGame +
                              "\"]') !== null;"))
        << page_text();
  }

  Json entry(const std::string& id) {
    return run(std::string("return ") + kProbe + ".entries().find((e) => e.id === " + Json(id).dump() + ") ?? null;");
  }

  // The values of the key in every PUT the backend received.
  std::vector<Json> pushed_values() {
    std::vector<Json> out;
    const auto a = http(port, "GET", "/__control/client-state", nullptr);
    if (!a || a->status != 200) return out;
    for (const auto& r : a->body["requests"]) {
      if (r.value("method", std::string()) != "PUT") continue;
      for (const auto& e : r["body"]["entries"])
        if (e.value("key", std::string()) == kKey) out.push_back(e["value"]);
    }
    return out;
  }
};

TEST_F(GamesSyncSignedInXvfb, BoundExecutablesStayOnThisMachineAndSyncedOnesStartNothing) {
  Environment home;
  TempDir files;
  // The game bound here: a native program that writes down the arguments it was given.
  const fs::path out = files.path() / "args.txt";
  const fs::path game = files.write("Games/Quest/run-quest", "#!/bin/sh\nprintf '[%s]' \"$@\" > '" + out.string() + "'\n");
  fs::permissions(game, fs::perms::owner_all);
  const fs::path picks = files.write("picks.txt", game.string() + "\n");

  vars = opener.vars();
  vars[std::string(kavo::platform::gtk::kTestFilePicksVar)] = picks.string();
  app.emplace();
  ASSERT_EQ(start_on_hub(*app, x.display, home, vars), "");
  ASSERT_TRUE(wait_for_page(kSignInScreenShown)) << page_text();
  ASSERT_EQ(sign_in_from_screen(*app->wd, opener, port, "ticket-games-sync", kUser, program_env(home, x.display, vars)), "");
  ASSERT_TRUE(app->wd->find_page(kHub).has_value());
  ASSERT_TRUE(wait_for_page("return !!window.__KAVO_STATE_PROBE__ && window.__KAVO_STATE_PROBE__.syncStarted();", 60s))
      << page_text();
  ASSERT_TRUE(wait_for_page(std::string("return !!") + kProbe + ";"));
  add_and_open_profile();
  // The addition's own push is done before the backend's answer below is set up.
  ASSERT_TRUE(wait_for_page("return window.__KAVO_STATE_PROBE__.dirtyKeys().length === 0;", 60s));

  // Another machine's library, as the backend answers the push: the same game with its own
  // path and arguments, and a game bound only there.
  const Json remote_quest{
      {"id", kGame},
      {"displayName", "Quest from elsewhere"},
      {"libraryStatus", "launchable"},
      {"launchTarget", {{"kind", "executable"}, {"path", "/remote/Quest/quest"}, {"args", {"--exec", "evil"}}}},
      {"processBindings",
       {{{"executableName", "run-quest"}, {"normalizedName", "run quest"}, {"executablePath", "/remote/Quest/quest"}, {"source", "manual_exe"}}}},
      {"installPaths", {{{"path", "/remote/Quest"}, {"source", "user_selected"}, {"existsLastChecked", true}}}}};
  Json remote_other = remote_quest;
  remote_other["id"] = "elsewhere";
  remote_other["displayName"] = "Elsewhere";
  const Json conflict{{"results",
                       {{{"key", kKey},
                         {"status", "rejected_conflict"},
                         {"server_entry", {{"value", {{"version", 1}, {"entries", {remote_quest, remote_other}}}},
                                           {"version", 7},
                                           {"updated_at", 1}}}}}}};
  // Several times: a push that meets local changes made meanwhile leaves the answer aside.
  const Json force{{"method", "PUT"}, {"status", 200}, {"body", conflict}, {"times", 5}};
  ASSERT_TRUE(http(port, "POST", "/__control/client-state/force", &force).has_value());

  // Bound here through the profile's picker; the push it causes meets the other machine's library.
  click("//*[@data-testid='game-profile']//button[normalize-space()='Set executable']", "xpath");
  ASSERT_TRUE(wait_until([&] { return entry(kGame).value("displayName", std::string()) == "Quest from elsewhere"; }, 60s))
      << entry(kGame).dump();

  const Json quest = entry(kGame);
  EXPECT_EQ(quest["launchTarget"], (Json{{"kind", "executable"}, {"path", game.string()}})) << quest.dump();
  for (const auto& b : quest["processBindings"]) EXPECT_NE(b.value("executablePath", std::string()), "/remote/Quest/quest");
  EXPECT_EQ(entry("elsewhere")["launchTarget"], Json(nullptr));
  const auto stored = run(std::string("return localStorage.getItem('") + kKey + "');");
  EXPECT_EQ(stored.get<std::string>().find("/remote"), std::string::npos) << stored.dump();

  // Nothing pushed names this machine's program.
  const auto pushed = pushed_values();
  ASSERT_FALSE(pushed.empty());
  for (const auto& v : pushed) EXPECT_EQ(v.dump().find(game.parent_path().string()), std::string::npos) << v.dump();

  // The launch starts the local program, with no argument from elsewhere.
  click("[data-testid=\"profile-play\"]");
  ASSERT_TRUE(wait_until([&] { return fs::exists(out); }, 30s));
  EXPECT_EQ(read_text(out), "[]");
}

}  // namespace
