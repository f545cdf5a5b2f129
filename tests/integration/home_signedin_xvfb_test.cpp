// The home screen of the real program under Xvfb, signed in against the fake backend, with a
// home that holds a Steam library of a dozen games and a running process bound to a game of
// its own: Home features the running game, the grid puts a favourite first, and an actions
// menu opened at the bottom right of the window opens above its button, inside the window.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kavo_build_settings.hpp"
#include "support/fake_backend.hpp"
#include "support/signed_in.hpp"
#include "xvfb_support.hpp"

namespace {

using namespace kavo::test;
namespace settings = kavo::build_settings;

constexpr auto kHub = "kavo://localhost/index.html?mode=hub";
constexpr auto kElementKey = "element-6066-11e4-a52e-4f735466cecf";
constexpr auto kEscape = "\xEE\x80\x8C";  // U+E00C
constexpr auto kEnter = "\xEE\x80\x87";   // U+E007

std::string js(const std::string& text) { return Json(text).dump(); }

std::string acf(int app_id, const std::string& name) {
  return "\"AppState\"\n{\n\t\"appid\"\t\t\"" + std::to_string(app_id) + "\"\n\t\"name\"\t\t\"" + name +
         "\"\n\t\"installdir\"\t\t\"" + name + "\"\n}\n";
}

// Enough installed games for the grid to run past the bottom of the window (three full rows of five
// in the hub's start-up size).
const std::vector<std::pair<int, std::string>> kSteamGames = {
    {620, "Portal 2"},     {400, "Portal"},       {105600, "Terraria"},     {413150, "Stardew Valley"},
    {1145360, "Hades"},    {588650, "Dead Cells"}, {646570, "Slay the Spire"}, {504230, "Celeste"},
    {753640, "Outer Wilds"}, {1092790, "Inscryption"}, {268910, "Cuphead"},    {391540, "Undertale"},
    {2379780, "Balatro"},  {427520, "Factorio"}};

// The running game: a copy of sleep whose executable is bound to a game in the detection store.
constexpr auto kBoundId = "hollow-knight";
constexpr auto kBoundName = "Hollow Knight";

class HomeSignedInXvfb : public ::testing::Test {
protected:
  struct Shared {
    Xvfb x;
    Environment home;
    StandInOpener opener;
    TempDir game_dir;
    Child game;
    std::map<std::string, std::string> vars;
    TargetedApp app;
    int port = 0;

    Json run(const std::string& script) { return app.wd->run(script); }
    bool wait_for(const std::string& script, std::chrono::milliseconds limit = 30s) {
      return wait_until([&] { return run(script) == Json(true); }, limit);
    }
  };
  static inline Shared* shared = nullptr;
  static inline std::string setup_failure;

  static void SetUpTestSuite() {
    if (settings::kAuthProvider != "test") return;
    shared = new Shared();
    setup_failure = start_and_sign_in(*shared);
  }

  static void TearDownTestSuite() {
    if (!shared) return;
    stop_app(shared->app);
    delete shared;
    shared = nullptr;
  }

  static std::string start_and_sign_in(Shared& s) {
    if (auto failed = claim_backend_port(settings::kBackendBaseUrl, s.port); !failed.empty()) return failed;
    if (!s.x.start()) return "Xvfb did not start";

    const fs::path steamapps = s.home.home.path() / ".steam" / "steam" / "steamapps";
    for (const auto& [id, name] : kSteamGames) {
      write_bytes(steamapps / ("appmanifest_" + std::to_string(id) + ".acf"), acf(id, name));
      fs::create_directories(steamapps / "common" / name);
    }
    // A name no other detection knows: other programs on this machine see at most an unknown process.
    const fs::path exe = s.game_dir.path() / "fixture" / "hkgame";
    fs::create_directories(exe.parent_path());
    fs::copy_file("/bin/sleep", exe);
    fs::permissions(exe, fs::perms::owner_all);
    s.game = Child({exe.string(), "3600"}, {});
    if (!s.game.running()) return "the game stand-in did not start";

    s.opener.schemes = {"steam"};  // a Steam client is installed
    s.vars = s.opener.vars();
    s.app.launcher = fake_backend_launcher();
    if (auto failed = start_on_hub(s.app, s.x.display, s.home, s.vars); !failed.empty()) return failed;
    if (auto failed = wait_for_sign_in_screen(*s.app.wd); !failed.empty()) return failed;

    const Json binding{{"args", {{"game_id", kBoundId}, {"game_name", kBoundName}, {"executable_path", exe.string()}}}};
    const auto bound = s.app.wd->run_async(invoke_script("bind_game_executable", binding));
    if (!bound.is_object() || !bound.contains("ok")) return "the executable was not bound: " + bound.dump();

    const auto env = program_env(s.home, s.x.display, s.vars);
    if (auto failed = sign_in_through_login_page(*s.app.wd, s.opener, s.port, env); !failed.empty()) return failed;
    if (!s.app.wd->find_page(kHub)) return "no hub page after sign-in";
    if (!s.wait_for("return document.querySelector('[data-testid=\"home-screen\"]') !== null;", 60s)) return "no home screen";
    // Clicks land on the splash until it has left.
    if (!s.wait_for("return document.querySelector('.kavo-splash-stage') === null;", 60s)) return "the splash stayed";
    return {};
  }

  void SetUp() override {
    if (settings::kAuthProvider != "test") GTEST_SKIP() << "this build signs in with the hosted service";
    ASSERT_EQ(setup_failure, "");
    ASSERT_TRUE(shared->app.wd->find_page(kHub).has_value());
    // Another test may have left Home.
    run("if (!document.querySelector('[data-testid=\"home-screen\"]')) {"
        " const back = document.querySelector('.kavo-ws-left__back');"
        " if (back) back.click();"
        " else [...document.querySelectorAll('.kavo-hub-sidebar .concept-nav-item')].find((b) => b.textContent.trim() === 'Home')?.click(); }");
    ASSERT_TRUE(wait_for("return document.querySelector('[data-testid=\"home-screen\"]') !== null;")) << "Home did not show";
    // Settled: every installed game and the running one have their card.
    ASSERT_TRUE(wait_until([&] { return card_ids().size() >= kSteamGames.size() + 1; }, 60s)) << Json(card_ids()).dump();
  }

  Json run(const std::string& script) { return shared->run(script); }
  bool wait_for(const std::string& script, std::chrono::milliseconds limit = 30s) { return shared->wait_for(script, limit); }

  std::vector<std::string> strings(const Json& list) {
    std::vector<std::string> out;
    if (list.is_array())
      for (const auto& v : list)
        if (v.is_string()) out.push_back(v.get<std::string>());
    return out;
  }
  std::vector<std::string> card_ids() {
    return strings(run("return [...document.querySelectorAll('[data-game-card]')].map((c) => c.dataset.gameCard);"));
  }
  std::vector<std::string> card_names() {
    return strings(run("return [...document.querySelectorAll('[data-game-card] .home-card__name')].map((n) => n.textContent);"));
  }
  std::string text_of(const std::string& css) {
    const auto t = run("const e = document.querySelector(" + js(css) + "); return e ? e.textContent : null;");
    return t.is_string() ? t.get<std::string>() : "";
  }

  void click(const std::string& css) {
    const auto found = shared->app.wd->call("POST", "/element", {{"using", "css selector"}, {"value", css}});
    ASSERT_TRUE(found.is_object() && found.contains(kElementKey)) << "no element " << css << ": " << found.dump();
    const auto answer = shared->app.wd->call("POST", "/element/" + found[kElementKey].get<std::string>() + "/click");
    ASSERT_TRUE(answer.is_null()) << "click " << css << ": " << answer.dump();
  }
  // A screenshot of the hub window, kept as a test artefact under Testing/artefacts/.
  void keep_screenshot(const std::string& name) { save_screenshot(*shared->app.wd, name); }
  // Types `text` into the element as the keyboard would.
  void type_into(const std::string& css, const std::string& text) {
    const auto found = shared->app.wd->call("POST", "/element", {{"using", "css selector"}, {"value", css}});
    ASSERT_TRUE(found.is_object() && found.contains(kElementKey)) << "no element " << css;
    shared->app.wd->call("POST", "/element/" + found[kElementKey].get<std::string>() + "/value", {{"text", text}});
  }
  // Types `text` into whatever has the focus.
  void type(const std::string& text) {
    Json keys = Json::array();
    for (char c : text) {
      keys.push_back({{"type", "keyDown"}, {"value", std::string(1, c)}});
      keys.push_back({{"type", "keyUp"}, {"value", std::string(1, c)}});
    }
    shared->app.wd->call("POST", "/actions", {{"actions", Json::array({{{"type", "key"}, {"id", "keyboard"}, {"actions", keys}}})}});
    shared->app.wd->call("DELETE", "/actions");
  }
  // Renames a card's game through its actions menu and the rename popover, with the keyboard.
  void rename(const std::string& id, const std::string& to) {
    click("[data-game-card=" + js(id) + "] .home-card__menu");
    ASSERT_TRUE(wait_for("return document.querySelector('[role=\"menu\"][data-game-menu]') !== null;")) << "no menu";
    click("[role=\"menu\"] [data-menu-item=\"rename\"]");
    // The field opens focused with the whole name selected: typing replaces it.
    ASSERT_TRUE(wait_for("const a = document.activeElement;"
                         "return !!a && a.closest('[role=\"dialog\"]') !== null && a.selectionStart === 0 && a.selectionEnd === a.value.length;"))
        << "the name field is not focused with its text selected: "
        << run("const a = document.activeElement; return a ? [a.outerHTML.slice(0, 160), a.selectionStart ?? null, a.selectionEnd ?? null,"
               " !!document.querySelector('[role=\"dialog\"]')] : null;").dump();
    type(to);
    press(kEnter);
    ASSERT_TRUE(wait_for("return document.querySelector('[role=\"dialog\"][aria-label=\"Rename game\"]') === null;")) << "the popover stayed";
  }
  void press(const std::string& key) {
    const Json keys = Json::array({{{"type", "keyDown"}, {"value", key}}, {{"type", "keyUp"}, {"value", key}}});
    shared->app.wd->call("POST", "/actions", {{"actions", Json::array({{{"type", "key"}, {"id", "keyboard"}, {"actions", keys}}})}});
    shared->app.wd->call("DELETE", "/actions");
  }
};

TEST_F(HomeSignedInXvfb, FeaturesTheRunningGameAndPutsAFavouriteFirstInTheGrid) {
  ASSERT_TRUE(wait_for("const f = document.querySelector('[data-featured]');"
                       "return !!f && f.dataset.featured === " + js(kBoundId) + " && f.dataset.featuredKind === 'running';",
                       60s))
      << text_of(".home-featured");
  keep_screenshot("home.png");
  EXPECT_EQ(text_of(".home-featured__name"), kBoundName);
  EXPECT_NE(text_of(".home-featured__status").find("Running now"), std::string::npos) << text_of(".home-featured__status");

  // The running game first, then the ready-to-launch ones by name.
  std::vector<std::string> installed;
  for (const auto& [id, name] : kSteamGames) installed.push_back(name);
  std::ranges::sort(installed);
  std::vector<std::string> want = {kBoundName};
  want.insert(want.end(), installed.begin(), installed.end());
  // (A game another test added from the catalogue comes after them.)
  const auto first = [&](std::size_t n) {
    auto names = card_names();
    names.resize(std::min(n, names.size()));
    return names;
  };
  EXPECT_EQ(first(want.size()), want);

  click("[data-game-card=\"undertale\"] .home-card__star");
  want.erase(std::ranges::find(want, "Undertale"));
  want.insert(want.begin(), "Undertale");
  EXPECT_TRUE(wait_until([&] { return first(want.size()) == want; }, 10s)) << Json(card_names()).dump();
  EXPECT_EQ(run("return document.querySelector('[data-game-card=\"undertale\"] .home-card__star').getAttribute('aria-pressed');"),
            "true");
}

TEST_F(HomeSignedInXvfb, AnActionsMenuAtTheBottomRightOfTheWindowOpensAboveItsButtonAndStaysInside) {
  // The menu button of the lowest card in the right half of the grid (the right-most of its row),
  // scrolled to the bottom of the window.
  const auto placed = run(
      "const box = (c) => c.getBoundingClientRect();"
      "const cards = [...document.querySelectorAll('[data-game-card]')].filter((c) => box(c).right > innerWidth / 2);"
      "cards.sort((a, b) => box(b).top - box(a).top || box(b).right - box(a).right);"
      "const target = cards[0].querySelector('.home-card__menu'); target.setAttribute('data-corner-target', '');"
      "target.scrollIntoView({block: 'end', inline: 'end'});"
      "const r = target.getBoundingClientRect(); return [r.bottom, r.right, innerHeight, innerWidth];");
  ASSERT_TRUE(placed.is_array() && placed.size() == 4) << placed.dump();
  const double bottom = placed[0].get<double>(), right = placed[1].get<double>();
  const double height = placed[2].get<double>(), width = placed[3].get<double>();
  // Too close to the bottom for the menu to open below it, and in the right half.
  ASSERT_GT(bottom + 6 + 200, height - 8) << placed.dump();
  ASSERT_GT(right, width / 2) << placed.dump();

  click("[data-corner-target]");
  ASSERT_TRUE(wait_for("return document.querySelector('[role=\"menu\"][data-game-menu]') !== null;")) << "no menu opened";
  ASSERT_TRUE(wait_for("return document.activeElement?.getAttribute('data-menu-item') === 'open-profile';"))
      << "the first item did not take the focus";
  const auto rects = run(
      "const m = document.querySelector('[role=\"menu\"][data-game-menu]').getBoundingClientRect();"
      "const b = document.querySelector('[data-corner-target]').getBoundingClientRect();"
      "return {menu: [m.left, m.top, m.right, m.bottom], button: [b.left, b.top, b.right, b.bottom], window: [innerWidth, innerHeight]};");
  ASSERT_TRUE(rects.is_object()) << rects.dump();
  const auto& menu = rects["menu"];
  const auto& button = rects["button"];
  const double w = rects["window"][0].get<double>(), h = rects["window"][1].get<double>();
  EXPECT_LE(menu[3].get<double>(), button[1].get<double>()) << "the menu does not open above its button: " << rects.dump();
  EXPECT_GE(menu[0].get<double>(), 8) << rects.dump();
  EXPECT_GE(menu[1].get<double>(), 8) << rects.dump();
  EXPECT_LE(menu[2].get<double>(), w - 8) << rects.dump();
  EXPECT_LE(menu[3].get<double>(), h - 8) << rects.dump();
  EXPECT_NEAR(menu[2].get<double>(), std::min(button[2].get<double>(), w - 8), 1.0) << "not aligned to its button: " << rects.dump();
  EXPECT_EQ(run("return document.querySelector('[data-corner-target]').getAttribute('aria-expanded');"), "true");
  keep_screenshot("home_corner_menu.png");

  press(kEscape);
  EXPECT_TRUE(wait_for("return document.querySelector('[role=\"menu\"][data-game-menu]') === null;")) << "Escape left the menu open";
}

TEST_F(HomeSignedInXvfb, ACatalogueGameFoundFromHomeJoinsTheGridWithItsCover) {
  click("#games-search-input");
  type_into("#games-search-input", "Grand");
  const std::string row = "[data-result=\"grand-theft-auto-v\"]";
  ASSERT_TRUE(wait_for("return document.querySelector(" + js(row) + ") !== null;", 15s)) << text_of("[data-testid=\"home-search-panel\"]");
  EXPECT_EQ(text_of(row + " .home-search__meta"), "2013 · PC");
  click(row + " button");
  const std::string card = "[data-game-card=\"grand-theft-auto-v\"]";
  ASSERT_TRUE(wait_for("return document.querySelector(" + js(card) + ") !== null;", 15s)) << Json(card_ids()).dump();
  EXPECT_TRUE(wait_for("return document.querySelector('[data-testid=\"home-search-panel\"]') === null;")) << "the panel stayed open";
  // The cover comes from the catalogue's image host and loads.
  EXPECT_TRUE(wait_for("const img = document.querySelector(" + js(card + " img") + ");"
                       "return !!img && img.complete && img.naturalWidth > 0 && img.src.endsWith('/t_cover_big/co2lbd.jpg');",
                       15s))
      << run("const img = document.querySelector(" + js(card + " img") + "); return img ? [img.src, img.naturalWidth] : null;").dump();
}

TEST_F(HomeSignedInXvfb, PlayOnAnInstalledGameHandsItsRunUriToTheOpenerAndOpensItsChat) {
  click("[data-game-card=\"portal\"] .home-card__actions .concept-button--primary");
  EXPECT_TRUE(wait_until(
      [&] {
        const auto opened = shared->opener.opened();
        return std::ranges::find(opened, "steam://rungameid/400") != opened.end();
      },
      15s))
      << Json(shared->opener.opened()).dump();
  EXPECT_TRUE(wait_for("return document.querySelector('[data-testid=\"workspace-view\"]') !== null;")) << "the game's chat did not open";
}

// A game's chat opened from its card: the switcher offers the user's own agents from the start,
// picking one keeps the game's chat, and the chat's New session carries the agent on.
TEST_F(HomeSignedInXvfb, AGamesChatOffersTheUsersAgentsKeepsTheGameWhenOneIsPickedAndANewSessionKeepsIt) {
  const auto active = [&] {
    return run("return JSON.parse(localStorage.getItem('kavo.active_session.v1') || 'null');");
  };
  click("[data-game-card=\"hollow-knight\"] .home-card__actions .concept-button--primary");
  ASSERT_TRUE(wait_for("return document.querySelector('[data-testid=\"workspace-view\"]') !== null;")) << "no chat";
  ASSERT_TRUE(wait_until([&] { return active().value("gameId", Json()) == Json(kBoundId); }, 15s)) << active().dump();
  const auto chat = active().value("sessionId", std::string());

  click("[data-testid=\"ws-agent-trigger\"]");
  const std::string scout = "[role=\"option\"][data-agent-id=\"agent-scout\"]";
  ASSERT_TRUE(wait_for("return document.querySelector(" + js(scout) + ") !== null;", 20s))
      << "the user's agents are missing: "
      << run("return [...document.querySelectorAll('[role=\"option\"]')].map((o) => o.textContent);").dump();
  click(scout);
  ASSERT_TRUE(wait_until([&] { return active().value("agentId", Json()) == Json("agent-scout"); }, 15s)) << active().dump();
  EXPECT_EQ(active().value("sessionId", std::string()), chat) << "picking an agent left the game's chat";
  EXPECT_EQ(active().value("gameId", Json()), Json(kBoundId));

  click("[data-testid=\"ws-new-session\"]");
  ASSERT_TRUE(wait_until([&] { return active().value("sessionId", std::string()) != chat; }, 15s)) << active().dump();
  EXPECT_EQ(active().value("gameId", Json()), Json(kBoundId));
  EXPECT_EQ(active().value("agentId", Json()), Json("agent-scout")) << active().dump();
}

TEST_F(HomeSignedInXvfb, RenamingFromTheActionsMenuRenamesTheCard) {
  const std::string name = "[data-game-card=\"balatro\"] .home-card__name";
  ASSERT_EQ(text_of(name), "Balatro");
  rename("balatro", "Balatro Deluxe");
  EXPECT_TRUE(wait_until([&] { return text_of(name) == "Balatro Deluxe"; }, 10s)) << text_of(name);
  // Back as the other tests know it.
  rename("balatro", "Balatro");
  EXPECT_TRUE(wait_until([&] { return text_of(name) == "Balatro"; }, 10s)) << text_of(name);
}

}  // namespace
