// The game profile and the skills catalogue of the real program under Xvfb, signed in against
// the fake backend (web/test-backend/server.mjs, which outlives the program so that a restart
// meets the same account): an Agent-tab change for a game whose session is not active lands on
// that game's session and reaches the next session.start, a background chosen in the visuals
// picker shows in the profile's hero until Reset, and an installed plugin stays installed
// across a restart. Games join the library through the test build's games probe. Screenshots of
// the profile are kept under Testing/artefacts/ of the build folder.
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

  // Adds the catalogue's Portal 2 to the library, as the home screen's search would.
  void add_portal_2() {
    const auto added = app->wd->run_async(
        "window.__KAVO_GAMES_PROBE__.addFirstResult('Portal 2').then((id) => done({ok: id}), (e) => done({err: String(e)}));");
    ASSERT_EQ(added, (Json{{"ok", "portal-2"}}));
  }

  // Starts a session for the game as the home screen would, and waits until the backend heard it.
  std::string start_session(const std::string& game_id, const std::string& name) {
    const auto id = run("return window.__KAVO_AGENTS_PROBE__.startGameSession(" + js(game_id) + ", " + js(name) + ");");
    EXPECT_TRUE(id.is_string()) << id.dump();
    if (!id.is_string()) return {};
    EXPECT_TRUE(wait_until([&] { const auto s = session_starts(); return !s.empty() && s.back()["session_id"] == id; }, 30s))
        << "the session " << id.dump() << " was not announced";
    return id.get<std::string>();
  }

  // Opens the game's profile from its sidebar row.
  void open_profile(const std::string& game_id) {
    click(".kavo-hub-sidebar__game[data-game-id=" + js(game_id) + "] .kavo-hub-sidebar__game-row");
    ASSERT_TRUE(wait_for_page("return document.querySelector('[data-testid=\"game-profile\"][data-game-id=" + js(game_id) +
                              "]') !== null;"))
        << page_text();
  }

  // A screenshot of the hub window, kept as a test artefact.
  void screenshot(const std::string& name) { save_screenshot(*app->wd, name); }

  std::string hero_image() { return attribute(".kavo-profile-hero__img", "src"); }

  Environment home;
};

TEST_F(GameProfileSignedInXvfb, DeepOnTheAgentTabResumesTheGamesSessionAndTheNextSessionStartCarriesIt) {
  start_and_sign_in();
  add_portal_2();
  const auto portal = start_session("portal-2", "Portal 2");
  ASSERT_FALSE(portal.empty());
  const auto elden = start_session("elden-ring", "Elden Ring");
  ASSERT_FALSE(elden.empty());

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
  EXPECT_EQ(run("return window.__KAVO_STATE_PROBE__.activeSessionId();"), Json(portal));
  screenshot("profile_agent.png");
  EXPECT_TRUE(wait_for_page("return document.querySelector('[data-testid=\"profile-response\"] [aria-pressed=\"true\"]')"
                            "?.dataset.mode === 'Deep';"));
  click(".kavo-profile-tab[data-tab=\"Session\"]");
  EXPECT_TRUE(wait_for_page("return document.querySelector('[data-testid=\"profile-info-session-id\"]')?.textContent === " +
                            js(portal.substr(0, 8)) + ";"));
}

TEST_F(GameProfileSignedInXvfb, ABackgroundChosenInTheVisualsPickerShowsInTheHeroUntilReset) {
  start_and_sign_in();
  add_portal_2();
  ASSERT_FALSE(start_session("portal-2", "Portal 2").empty());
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
  const std::string install = "#kavo-game-profile-probe [data-plugin-id=\"poe.league-starter\"] [data-testid=\"skills-plugin-install\"]";
  const std::string builtin = "#kavo-game-profile-probe [data-plugin-id=\"sc.trade-scout\"] [data-testid=\"skills-plugin-install\"]";
  run("window.__KAVO_GAME_PROFILE_PROBE__.mountSkills();");
  ASSERT_TRUE(wait_for_page("return document.querySelector(" + js(builtin) + ")?.disabled === true;")) << page_text();
  EXPECT_EQ(run("return document.querySelector(" + js(install) + ").disabled;"), Json(false));
  click(install);
  ASSERT_TRUE(wait_for_page("return document.querySelector(" + js(install) + ").textContent === 'Installed';"));
  ASSERT_TRUE(wait_until([&] { return on_disk(home.app_data() / "webview", "poe.league-starter"); }, 30s))
      << "the installed list never reached the disk";

  start_and_sign_in();
  EXPECT_EQ(run("return window.__KAVO_GAME_PROFILE_PROBE__.installedPluginIds();"),
            Json::array({"sc.trade-scout", "poe.league-starter"}));
  run("window.__KAVO_GAME_PROFILE_PROBE__.mountSkills();");
  ASSERT_TRUE(wait_for_page("return document.querySelector(" + js(install) + ") !== null;")) << page_text();
  EXPECT_EQ(run("return document.querySelector(" + js(install) + ").disabled;"), Json(true));
  EXPECT_EQ(run("return document.querySelector('#kavo-game-profile-probe [data-testid=\"skills-installed-count\"]').textContent;"),
            Json("2 installed"));
}

}  // namespace
