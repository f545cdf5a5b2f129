// The game profile and the skills catalogue of the real program under Xvfb, signed in against
// the fake backend (web/test-backend/server.mjs, which outlives the program so that a restart
// meets the same account): an Agent-tab change for a game whose session is not active lands on
// that game's session and reaches the next session.start, a background chosen in the visuals
// picker shows in the profile's hero until Reset, and an installed plugin stays installed
// across a restart. Games join the library through Home's catalogue search; the skills screen is
// the debug-mode hub's. Screenshots of the profile are kept under Testing/artefacts/ of the build
// folder.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "kavo_build_settings.hpp"
#include "support/fake_backend.hpp"
#include "support/signed_in.hpp"
#include "xvfb_support.hpp"

namespace {

using namespace kavo::test;
namespace settings = kavo::build_settings;

constexpr auto kHub = "kavo://localhost/index.html?mode=hub";
constexpr auto kUser = "user_test_1";
constexpr auto kElementKey = "element-6066-11e4-a52e-4f735466cecf";

std::string js(const std::string& text) { return Json(text).dump(); }

class GameProfileSignedInXvfb : public FakeBackendXvfbTest {
protected:
  // Starts the program, signs in and waits for a settled hub whose socket announced a session.
  void start_and_sign_in() {
    stop_program();
    ASSERT_TRUE(forget_sign_ins(port));
    vars = opener.vars();
    app.emplace();
    ASSERT_EQ(start_on_hub(*app, x.display, home, vars), "");
    ASSERT_TRUE(wait_for_page(kSignInScreenShown)) << page_text();

    const auto starts_before = session_starts().size();
    const auto env = program_env(home, x.display, vars);
    ASSERT_EQ(sign_in_from_screen(*app->wd, opener, port, "ticket-profile-" + std::to_string(++tickets), kUser, env), "");
    ASSERT_TRUE(app->wd->find_page(kHub).has_value()) << "no hub page after sign-in";
    ASSERT_TRUE(wait_for_page("return document.querySelector('.kavo-hub-app') !== null;", 60s)) << page_text();
    ASSERT_TRUE(wait_for_page("return document.querySelector('.kavo-splash-stage') === null;")) << "the splash stayed";
    ASSERT_TRUE(wait_until([&] { return session_starts().size() > starts_before; }, 60s))
        << "the backend socket heard no session.start";
  }

  std::string attribute(const std::string& css, const std::string& name) {
    const auto got = run("const e = document.querySelector(" + js(css) + "); return e ? e.getAttribute(" + js(name) + ") : null;");
    return got.is_string() ? got.get<std::string>() : "";
  }

  // A real click through WebDriver on the first element matching `css`.
  void click(const std::string& css) {
    ASSERT_TRUE(wait_for_page("return document.querySelector(" + js(css) + ") !== null;")) << "no " << css << ": " << page_text();
    const auto found = app->wd->call("POST", "/element", {{"using", "css selector"}, {"value", css}});
    ASSERT_TRUE(found.is_object() && found.contains(kElementKey)) << found.dump();
    const auto answer = app->wd->call("POST", "/element/" + found[kElementKey].get<std::string>() + "/click");
    ASSERT_TRUE(answer.is_null() || !answer.contains("error")) << css << ": " << answer.dump();
  }

  std::vector<Json> session_starts() {
    std::vector<Json> out;
    const auto got = fake_backend_received(port);
    if (!got) return out;
    for (const auto& f : (*got)["controlFrames"])
      if (f.value("type", std::string()) == "session.start") out.push_back(f);
    return out;
  }

  // Shows Home, from the workspace or another screen of the hub.
  void show_home() {
    run("const back = document.querySelector('.kavo-ws-left__back'); if (back) back.click();");
    ASSERT_TRUE(wait_for_page("return document.querySelector('.kavo-hub-sidebar') !== null;")) << page_text();
    run("[...document.querySelectorAll('.kavo-hub-sidebar .concept-nav-item')].find((b) => b.textContent.trim() === 'Home').click();");
    ASSERT_TRUE(wait_for_page("return document.querySelector('#games-search-input') !== null;")) << page_text();
  }

  // Adds the catalogue's game found by `query` to the library through Home's search.
  void add_from_home(const std::string& query, const std::string& game_id) {
    show_home();
    const auto found = app->wd->call("POST", "/element", {{"using", "css selector"}, {"value", "#games-search-input"}});
    ASSERT_TRUE(found.is_object() && found.contains(kElementKey)) << found.dump();
    const auto input = found[kElementKey].get<std::string>();
    app->wd->call("POST", "/element/" + input + "/clear");
    app->wd->call("POST", "/element/" + input + "/value", {{"text", query}});
    click("[data-result=" + js(game_id) + "] button");
    ASSERT_TRUE(wait_for_page("return document.querySelector('[data-game-card=" + js(game_id) + "]') !== null;", 15s));
  }

  // Opens the game's chat from its card on Home, and waits until the backend heard its session.
  std::string start_session(const std::string& game_id) {
    show_home();
    click("[data-game-card=" + js(game_id) + "] .home-card__actions button");
    std::string id;
    EXPECT_TRUE(wait_until(
        [&] {
          const auto a = run("const a = JSON.parse(localStorage.getItem('kavo.active_session.v1') || '{}');"
                             "return a.gameId === " + js(game_id) + " ? a.sessionId : null;");
          id = a.is_string() ? a.get<std::string>() : "";
          return !id.empty();
        },
        15s))
        << page_text();
    if (id.empty()) return {};
    EXPECT_TRUE(wait_until([&] { const auto s = session_starts(); return !s.empty() && s.back()["session_id"] == id; }, 30s))
        << "the session " << id << " was not announced";
    return id;
  }

  // Opens the game's profile from its sidebar row.
  void open_profile(const std::string& game_id) {
    click(".kavo-hub-sidebar__game[data-game-id=" + js(game_id) + "] .kavo-hub-sidebar__game-row");
    ASSERT_TRUE(wait_for_page("return document.querySelector('[data-testid=\"game-profile\"][data-game-id=" + js(game_id) +
                              "]') !== null;"))
        << page_text();
  }

  // Shows the skills screen as a developer reaches it: the hub in debug mode, then the
  // sidebar's Skills item.
  void open_skills() {
    run("location.href = 'kavo://localhost/index.html?mode=hub&debug=1'; return 1;");
    ASSERT_TRUE(wait_for_page("return location.search.includes('debug=1') && document.querySelector('.kavo-hub-sidebar') !== null "
                              "&& document.querySelector('.kavo-splash-stage') === null;",
                              60s))
        << page_text();
    const auto found = app->wd->call(
        "POST", "/element",
        {{"using", "xpath"},
         {"value", "//*[contains(@class,'kavo-hub-sidebar')]//button[contains(@class,'concept-nav-item')][normalize-space()='Skills']"}});
    ASSERT_TRUE(found.is_object() && found.contains(kElementKey)) << "no Skills item in debug mode: " << found.dump();
    app->wd->call("POST", "/element/" + found[kElementKey].get<std::string>() + "/click");
    ASSERT_TRUE(wait_for_page("return document.querySelector('[data-testid=\"skills-screen\"]') !== null;")) << page_text();
  }

  // A screenshot of the hub window, kept as a test artefact.
  void screenshot(const std::string& name) { save_screenshot(*app->wd, name); }

  std::string hero_image() { return attribute(".kavo-profile-hero__img", "src"); }

  Environment home;
};

TEST_F(GameProfileSignedInXvfb, DeepOnTheAgentTabResumesTheGamesSessionAndTheNextSessionStartCarriesIt) {
  start_and_sign_in();
  add_from_home("Portal 2", "portal-2");
  const auto portal = start_session("portal-2");
  ASSERT_FALSE(portal.empty());
  // Another chat is the active one: the Kavo chat of the sidebar.
  show_home();
  click(".kavo-hub-sidebar [aria-label=\"Open Kavo chat\"]");
  ASSERT_TRUE(wait_until(
      [&] {
        return run("const a = JSON.parse(localStorage.getItem('kavo.active_session.v1') || '{}');"
                   "return !!a.sessionId && a.gameId === null;") == Json(true);
      },
      15s));
  show_home();

  open_profile("portal-2");
  EXPECT_EQ(run("return document.querySelector('[data-testid=\"profile-info-session-id\"]').textContent;"), Json("-"));
  click(".kavo-profile-tab[data-tab=\"Agent\"]");
  const auto before = session_starts().size();
  click("[data-testid=\"profile-response\"] [data-mode=\"Deep\"]");

  std::vector<Json> starts;
  ASSERT_TRUE(wait_until([&] { starts = session_starts(); return starts.size() > before; }, 30s)) << "no session.start after the choice";
  const auto& frame = starts.back();
  EXPECT_EQ(frame["session_id"], Json(portal)) << frame.dump();
  EXPECT_EQ(frame["session_config"]["game_id"], Json("portal-2"));
  EXPECT_EQ(frame["session_config"]["response_mode"], Json("Deep"));
  EXPECT_EQ(run("return JSON.parse(localStorage.getItem('kavo.active_session.v1') || '{}').sessionId;"), Json(portal));
  screenshot("profile_agent.png");
  EXPECT_TRUE(wait_for_page("return document.querySelector('[data-testid=\"profile-response\"] [aria-pressed=\"true\"]')"
                            "?.dataset.mode === 'Deep';"));
  click(".kavo-profile-tab[data-tab=\"Session\"]");
  EXPECT_TRUE(wait_for_page("return document.querySelector('[data-testid=\"profile-info-session-id\"]')?.textContent === " +
                            js(portal.substr(0, 8)) + ";"));
}

TEST_F(GameProfileSignedInXvfb, ABackgroundChosenInTheVisualsPickerShowsInTheHeroUntilReset) {
  start_and_sign_in();
  add_from_home("Portal 2", "portal-2");
  ASSERT_FALSE(start_session("portal-2").empty());
  show_home();
  open_profile("portal-2");
  ASSERT_TRUE(wait_for_page("return !!document.querySelector('.kavo-profile-hero__img')?.getAttribute('src');")) << page_text();
  const auto automatic = hero_image();
  EXPECT_EQ(automatic.find("sc6x7"), std::string::npos) << automatic;

  click("[data-testid=\"profile-visuals\"]");
  ASSERT_TRUE(wait_for_page("return document.querySelector('.visuals-picker') !== null;")) << "the visuals picker did not open";
  click(".visuals-picker__role[data-role=\"background\"]");
  click(".visuals-tile[data-key=\"id:sc6x7\"]");
  ASSERT_TRUE(wait_until([&] { return hero_image().find("sc6x7") != std::string::npos; }, 20s)) << hero_image();
  EXPECT_NE(hero_image().find("t_screenshot_huge"), std::string::npos) << hero_image();
  screenshot("profile_visuals.png");

  click(".visuals-picker__reset");
  EXPECT_TRUE(wait_until([&] { return hero_image() == automatic; }, 20s)) << hero_image() << " instead of " << automatic;
  EXPECT_EQ(run("return document.querySelector('.visuals-picker__reset').disabled;"), Json(true));
}

TEST_F(GameProfileSignedInXvfb, AnInstalledPluginIsStillInstalledAfterARestart) {
  start_and_sign_in();
  const std::string install = "[data-testid=\"skills-screen\"] [data-plugin-id=\"poe.league-starter\"] [data-testid=\"skills-plugin-install\"]";
  const std::string builtin = "[data-testid=\"skills-screen\"] [data-plugin-id=\"sc.trade-scout\"] [data-testid=\"skills-plugin-install\"]";
  open_skills();
  ASSERT_TRUE(wait_for_page("return document.querySelector(" + js(builtin) + ")?.disabled === true;")) << page_text();
  EXPECT_EQ(run("return document.querySelector(" + js(install) + ").disabled;"), Json(false));
  click(install);
  ASSERT_TRUE(wait_for_page("return document.querySelector(" + js(install) + ").textContent === 'Installed';"));
  ASSERT_TRUE(wait_until([&] { return on_disk(home.app_data() / "webview", "poe.league-starter"); }, 30s))
      << "the installed list never reached the disk";

  start_and_sign_in();
  ASSERT_TRUE(wait_for_page("return !!window.__KAVO_GAME_PROFILE_PROBE__;")) << "the test build has no game-profile handle";
  EXPECT_EQ(run("return window.__KAVO_GAME_PROFILE_PROBE__.installedPluginIds();"),
            Json::array({"sc.trade-scout", "poe.league-starter"}));
  open_skills();
  ASSERT_TRUE(wait_for_page("return document.querySelector(" + js(install) + ") !== null;")) << page_text();
  EXPECT_EQ(run("return document.querySelector(" + js(install) + ").disabled;"), Json(true));
  EXPECT_EQ(run("return document.querySelector('[data-testid=\"skills-screen\"] [data-testid=\"skills-installed-count\"]').textContent;"),
            Json("2 installed"));
}

}  // namespace
