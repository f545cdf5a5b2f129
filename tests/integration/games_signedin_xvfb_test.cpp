// The hub's games in the real program under Xvfb, signed in and driven through Home, the
// sidebar and the game profile (the test build's games handle only reads the library), with a
// home that holds a Steam library, the loopback fake backend as catalogue and image host, a
// stand-in xdg-open and file dialogs answered from a file: detection fills and prunes the
// library, the catalogue search waits for typing to pause, a Steam game launches through the
// opener, and a replaced custom cover leaves one copy behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kavo_build_settings.hpp"
#include "platform/gtk/gtk_shell.hpp"
#include "support/fake_backend.hpp"
#include "support/signed_in.hpp"
#include "xvfb_support.hpp"

namespace {

using namespace kavo::test;
namespace settings = kavo::build_settings;

constexpr auto kProbe = "window.__KAVO_GAMES_PROBE__";
constexpr auto kUser = "user_test_1";
constexpr auto kElementKey = "element-6066-11e4-a52e-4f735466cecf";

// Page objects keep their own key order: compare them without it.
Json sorted(const Json& v) { return kavo::util::sorted_keys(v); }

std::string acf(int app_id, const std::string& name) {
  return "\"AppState\"\n{\n\t\"appid\"\t\t\"" + std::to_string(app_id) + "\"\n\t\"name\"\t\t\"" + name +
         "\"\n\t\"installdir\"\t\t\"" + name + "\"\n}\n";
}

// The copy is made by extension; the bytes are never decoded.
constexpr auto kPng = "not really a picture";

// One program for the whole suite: each test leaves the Steam library as it found it.
struct Shared {
  Child backend;
  Xvfb x;
  Environment home;
  StandInOpener opener;
  TempDir files;
  TargetedApp app;
  int port = 0;

  fs::path steamapps() const { return home.home.path() / ".steam" / "steam" / "steamapps"; }
  fs::path picks() const { return files.path() / "picks.txt"; }
};

Shared* shared = nullptr;
std::string skip_reason;

class GamesSignedInXvfb : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    if (settings::kAuthProvider != "test") {
      skip_reason = "this build signs in with the hosted service";
      return;
    }
    auto s = std::make_unique<Shared>();
    if (auto failed = start_fake_backend(s->backend, settings::kBackendBaseUrl, s->port); !failed.empty()) {
      skip_reason = failed;
      return;
    }
    if (!s->x.start()) {
      skip_reason = "Xvfb did not start";
      return;
    }
    write_bytes(s->steamapps() / "appmanifest_620.acf", acf(620, "Portal 2"));
    write_bytes(s->steamapps() / "appmanifest_400.acf", acf(400, "Portal"));
    fs::create_directories(s->steamapps() / "common" / "Portal 2");
    fs::create_directories(s->steamapps() / "common" / "Portal");
    write_bytes(s->picks(), "");
    s->opener.schemes = {"steam"};  // a Steam client is installed
    auto vars = s->opener.vars();
    vars[std::string(kavo::platform::gtk::kTestFilePicksVar)] = s->picks().string();
    if (auto failed = start_on_hub(s->app, s->x.display, s->home, vars); !failed.empty()) {
      skip_reason = failed;
      return;
    }
    const auto env = program_env(s->home, s->x.display, vars);
    for (auto failed : {wait_for_sign_in_screen(*s->app.wd), sign_in_from_screen(*s->app.wd, s->opener, s->port, "ticket-games-1", kUser, env),
                        wait_for_signed_in_hub(*s->app.wd)})
      if (!failed.empty()) {
        skip_reason = failed;
        stop_app(s->app);
        return;
      }
    shared = s.release();
  }

  static void TearDownTestSuite() {
    if (!shared) return;
    stop_app(shared->app);
    delete shared;
    shared = nullptr;
  }

  void SetUp() override {
    if (settings::kAuthProvider != "test") GTEST_SKIP() << skip_reason;
    ASSERT_NE(shared, nullptr) << skip_reason;
    ASSERT_TRUE(wait_until([&] { return run(std::string("return !!") + kProbe + ";") == Json(true); }, 30s))
        << "the games probe is not installed";
    show_home();
  }

  Shared& s() { return *shared; }
  Json run(const std::string& script) { return s().app.wd->run(script); }
  bool wait_for_page(const std::string& script, std::chrono::milliseconds timeout = 30s) {
    return wait_until([&] { return run(script) == Json(true); }, timeout);
  }
  std::string page_text() {
    const auto t = run("return document.body ? document.body.textContent : '';");
    return t.is_string() ? t.get<std::string>() : t.dump();
  }

  // The WebDriver id of the first element `using` `value` finds, once one shows.
  std::string element(const std::string& value, const std::string& using_ = "css selector") {
    std::string id;
    wait_until(
        [&] {
          const auto found = s().app.wd->call("POST", "/element", {{"using", using_}, {"value", value}});
          if (!found.is_object() || !found.contains(kElementKey)) return false;
          id = found[kElementKey].get<std::string>();
          return true;
        },
        15s);
    return id;
  }

  // A real click through WebDriver.
  void click(const std::string& value, const std::string& using_ = "css selector") {
    const auto id = element(value, using_);
    ASSERT_FALSE(id.empty()) << "nothing at " << value << ": " << page_text();
    // A layer that is still leaving (the splash, a notice) may take a click meant for the page.
    Json answer;
    wait_until([&] { answer = s().app.wd->call("POST", "/element/" + id + "/click"); return answer.is_null() || !answer.contains("error"); }, 5s);
    ASSERT_TRUE(answer.is_null() || !answer.contains("error")) << value << ": " << answer.dump();
  }

  void show_home() {
    if (run("return document.querySelector('#games-search-input') !== null;") == Json(true)) return;
    run("const back = document.querySelector('.kavo-ws-left__back'); if (back) back.click(); return 1;");
    click("//*[contains(@class,'kavo-hub-sidebar')]//button[contains(@class,'concept-nav-item')][normalize-space()='Home']", "xpath");
    ASSERT_TRUE(wait_for_page("return document.querySelector('#games-search-input') !== null;")) << page_text();
  }

  // Home's Refresh of the detection.
  void refresh() {
    show_home();
    click("//section[contains(@class,'home-detector')]//button[normalize-space()='Refresh']", "xpath");
  }

  // Types `text` into Home's catalogue search, after what it holds.
  void type_search(const std::string& text) {
    const auto input = element("#games-search-input");
    ASSERT_FALSE(input.empty());
    s().app.wd->call("POST", "/element/" + input + "/value", {{"text", text}});
  }

  void clear_search() {
    const auto input = element("#games-search-input");
    ASSERT_FALSE(input.empty());
    s().app.wd->call("POST", "/element/" + input + "/clear");
  }

  // Searches Home's catalogue and adds the first result; its slug, or empty without results.
  std::string add_first_result(const std::string& query) {
    show_home();
    clear_search();
    type_search(query);
    if (!wait_for_page("return document.querySelector('.home-search__row') !== null;", 15s)) return {};
    const auto slug = run("return document.querySelector('.home-search__row').dataset.result;");
    if (!slug.is_string()) return {};
    click(".home-search__row button");
    const auto id = slug.get<std::string>();
    wait_until([&] { return entry(id).is_object(); }, 15s);
    return id;
  }

  // Opens the game's profile from its card on Home.
  void open_profile(const std::string& game_id) {
    show_home();
    click("[data-game-card=" + Json(game_id).dump() + "] .home-card__art");
    ASSERT_TRUE(wait_for_page("return document.querySelector('[data-testid=\"game-profile\"][data-game-id=" + Json(game_id).dump() +
                              "]') !== null;"))
        << page_text();
  }

  // The profile's visuals picker on the cover role: adds a custom image and waits until the
  // button is free again.
  void add_custom_cover() {
    click(".visuals-picker__role[data-role=\"cover\"]");
    click(".visuals-picker__add");
    ASSERT_TRUE(wait_for_page("return document.querySelector('.visuals-picker__add')?.disabled === false;", 15s));
  }

  // The library entry with that id, or null.
  Json entry(const std::string& id) {
    return run(std::string("return ") + kProbe + ".entries().find((e) => e.id === " + Json(id).dump() +
               ") ?? null;");
  }

  Json catalog_log() {
    const auto a = http(s().port, "GET", "/__control/catalog", nullptr);
    return a && a->status == 200 ? a->body : Json();
  }
};

TEST_F(GamesSignedInXvfb, AnInstalledSteamGameJoinsTheLibraryAndLeavesWithItsManifestButACatalogueGameStays) {
  refresh();
  ASSERT_TRUE(wait_until([&] { return entry("portal-2").is_object(); }, 15s)) << run(std::string("return ") + kProbe + ".entries();").dump();
  const auto portal2 = entry("portal-2");
  EXPECT_EQ(portal2["libraryStatus"], "launchable");
  EXPECT_EQ(sorted(portal2["launchTarget"]), sorted({{"kind", "steam_uri"}, {"steamAppId", 620}, {"uri", "steam://rungameid/620"}}));
  EXPECT_EQ(portal2["installPaths"][0]["source"], "steam_manifest");
  // What detection saw, as Home's details list it: Portal 2 among the installed, by its app id.
  click("//section[contains(@class,'home-detector')]//button[normalize-space()='Show details']", "xpath");
  EXPECT_TRUE(wait_for_page("return [...document.querySelectorAll('[data-detector-group=\"installed\"] .home-detector-row')]"
                            ".some((r) => r.querySelector('.home-detector-row__name').textContent === 'Portal 2' && "
                            "r.querySelector('.home-detector-row__detail').textContent.includes('620'));"))
      << run("return document.querySelector('.home-detector-details')?.textContent;").dump();

  ASSERT_EQ(add_first_result("Grand Theft"), "grand-theft-auto-v");
  EXPECT_EQ(entry("grand-theft-auto-v")["source"], "igdb");

  fs::remove(s().steamapps() / "appmanifest_620.acf");
  refresh();
  const bool pruned = wait_until([&] { return entry("portal-2").is_null(); }, 15s);
  write_bytes(s().steamapps() / "appmanifest_620.acf", acf(620, "Portal 2"));
  EXPECT_TRUE(pruned) << "the detection-made entry stayed";
  EXPECT_TRUE(entry("grand-theft-auto-v").is_object()) << "the catalogue entry was removed";
  EXPECT_TRUE(entry("portal").is_object());
  EXPECT_EQ(run("return document.querySelector('.home-detector').dataset.detectorState;"), Json("ready")) << "the pass reported errors";
}

TEST_F(GamesSignedInXvfb, TwoSearchesWithinTheDebounceMakeOneRequest) {
  clear_search();
  ASSERT_TRUE(wait_for_page("return document.querySelector('#games-search-input').value === '';"));
  ASSERT_TRUE(http(s().port, "POST", "/__control/catalog/reset", nullptr));
  // Typed on, well within the pause the search waits for.
  type_search("Por");
  type_search("tal 2");
  ASSERT_TRUE(wait_until(
      [&] {
        return run("return [...document.querySelectorAll('.home-search__row .home-search__name')].map((r) => r.textContent);") ==
               Json::array({"Portal 2"});
      },
      10s))
      << run("return document.querySelector('[data-testid=\"home-search-panel\"]')?.textContent;").dump();
  // Filling in covers searches too, five at a time: those are not the panel's.
  Json panel = Json::array();
  const auto log = catalog_log();
  for (const auto& search : log["searches"])
    if (search["limit"] == 10) panel.push_back(search);
  EXPECT_EQ(sorted(panel), sorted(Json::array({Json{{"q", "Portal 2"}, {"limit", 10}}}))) << log.dump();
  // The panel credits its provider only when the results are IGDB's.
  EXPECT_EQ(run("return document.querySelector('.home-search__attribution') !== null;"), Json(true));
  clear_search();
}

TEST_F(GamesSignedInXvfb, LaunchingASteamGameHandsItsRunUriToTheOpener) {
  refresh();
  ASSERT_TRUE(wait_until([&] { return entry("portal-2").is_object(); }, 15s));
  open_profile("portal-2");
  click("[data-testid=\"profile-play\"]");
  ASSERT_TRUE(wait_until(
      [&] {
        const auto opened = s().opener.opened();
        return std::find(opened.begin(), opened.end(), "steam://rungameid/620") != opened.end();
      },
      10s))
      << "opened: " << Json(s().opener.opened()).dump();
  // The toast follows the opener's answer.
  Json notices;
  EXPECT_TRUE(wait_until(
      [&] {
        notices = run(std::string("return ") + kProbe + ".notices();");
        return std::find(notices.begin(), notices.end(), Json("hub.toast.launch.started")) != notices.end();
      },
      10s))
      << notices.dump();
  // The launch opens the game's workspace on its session.
  EXPECT_TRUE(wait_for_page("return document.querySelector('.kavo-hub-app')?.dataset.screen === 'workspace' && "
                            "JSON.parse(localStorage.getItem('kavo.active_session.v1') || '{}').gameId === 'portal-2';",
                            10s))
      << run("return localStorage.getItem('kavo.active_session.v1');").dump();
  EXPECT_TRUE(entry("portal-2")["lastLaunchedAt"].is_number());
}

// Without a Steam client nothing handles steam: links; the run URI is not handed to the
// browser, and the profile's Play says why nothing started.
TEST_F(GamesSignedInXvfb, PlayWithoutASteamClientSaysWhyNothingStarted) {
  s().opener.schemes = {};
  s().opener.write_entries();
  refresh();
  ASSERT_TRUE(wait_until([&] { return entry("portal-2").is_object(); }, 15s));
  const auto opened_before = s().opener.opened().size();
  auto count = [&](const char* key) {
    const auto notices = run(std::string("return ") + kProbe + ".notices();");
    return notices.is_array() ? std::count(notices.begin(), notices.end(), Json(key)) : -1;
  };
  const auto failed_before = count("hub.toast.launch.failed");
  const auto started_before = count("hub.toast.launch.started");
  open_profile("portal-2");
  click("[data-testid=\"profile-play\"]");
  const bool shown = wait_for_page(
      "return document.body.textContent.includes(\"Couldn't start the game:\") && "
      "document.body.textContent.includes('shellexecute_failed:31');",
      15s);
  s().opener.schemes = {"steam"};
  s().opener.write_entries();
  EXPECT_TRUE(shown) << page_text();
  EXPECT_EQ(count("hub.toast.launch.failed"), failed_before + 1);
  EXPECT_EQ(count("hub.toast.launch.started"), started_before);
  EXPECT_EQ(s().opener.opened().size(), opened_before) << Json(s().opener.opened()).dump();
}

TEST_F(GamesSignedInXvfb, AReplacedCustomCoverLeavesOnlyTheNewCopy) {
  ASSERT_EQ(add_first_result("Elden"), "elden-ring");
  const fs::path visuals = s().home.app_data() / "game-visuals";
  const auto first = s().files.write("first cover.png", kPng);
  const auto second = s().files.write("second.PNG", kPng);
  open_profile("elden-ring");
  click("[data-testid=\"profile-visuals\"]");
  ASSERT_TRUE(wait_for_page("return document.querySelector('.visuals-picker') !== null;")) << "the visuals picker did not open";

  write_bytes(s().picks(), first.string());
  add_custom_cover();
  ASSERT_TRUE(wait_until([&] { return entries(visuals).size() == 1; }, 15s));
  EXPECT_TRUE(entries(visuals)[0].ends_with("-first cover.png")) << entries(visuals)[0];

  write_bytes(s().picks(), second.string());
  add_custom_cover();
  ASSERT_TRUE(wait_until([&] { const auto e = entries(visuals); return e.size() == 1 && e[0].ends_with("-second.png"); }, 15s))
      << Json(entries(visuals)).dump();
  const auto left = entries(visuals);
  EXPECT_EQ(run(std::string("return ") + kProbe + ".customVisuals().games['elden-ring'].cover.path;"),
            (visuals / left[0]).string());
  EXPECT_EQ(sorted(entry("elden-ring")["visualOverrides"]["cover"]),
            sorted({{"url", "kavo-custom"}, {"source", "custom"}, {"label", "Custom"}}));
  EXPECT_TRUE(fs::exists(first) && fs::exists(second)) << "the picked files themselves must stay";

  // A cancelled pick changes nothing.
  write_bytes(s().picks(), "");
  add_custom_cover();
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(entries(visuals), left);
  click(".visuals-picker__close");
}

}  // namespace
