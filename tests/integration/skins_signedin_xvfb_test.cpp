// The two skins in the real program under Xvfb, signed in against the fake backend with a small
// Steam library: the skin chosen in the profile menu restyles the top bar's button, the plan
// picker's panel and the overlay's answer card, an unknown skin leaves them as bare elements,
// every style rule of the page is scoped by a skin, Home lays out its columns by the window's
// width, and a modal dialog hides the page's scroll bar while it is open.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "kavo_build_settings.hpp"
#include "support/fake_backend.hpp"
#include "support/signed_in.hpp"
#include "xvfb_support.hpp"

namespace {

using namespace kavo::test;
namespace settings = kavo::build_settings;

// The program shows the hub and the overlay as two pages at these addresses, and the driver talks
// to one at a time. After `find_page` with either address, scripts and clicks go to that page, so
// a test that visits the overlay must come back to the hub before it uses the profile menu or a
// hub helper.
constexpr auto kHub = "kavo://localhost/index.html?mode=hub";
constexpr auto kOverlay = "kavo://localhost/index.html?mode=overlay";
// The fixed key under which the WebDriver standard wraps an element's id in an answer.
constexpr auto kElementKey = "element-6066-11e4-a52e-4f735466cecf";

// Quotes a text as a JavaScript string literal by way of its JSON form, so quotes and backslashes
// in a selector or label cannot end the literal early: `a"b` becomes `"a\"b"`.
std::string js(const std::string& text) { return Json(text).dump(); }

// The computed look of the first element matching `css`, next to that of a bare element of the
// same tag added to the page for the comparison: {styled, bare} (null when nothing matches).
std::string look_script(const std::string& css) {
  // The bare element goes under the same parent so that both inherit the same colour and font, and
  // has the same tag so that both get the same tag defaults; what differs then comes from rules
  // that match the real element. Values are copied into plain objects because a computed style is
  // live, and the bare element is gone again before the script answers.
  return "const el = document.querySelector(" + js(css) +
         ");"
         "if (!el) return null;"
         "const props = ['background-color', 'background-image', 'border-top-left-radius', 'border-top-width',"
         " 'box-shadow', 'color', 'padding-top', 'padding-left', 'font-family', 'backdrop-filter'];"
         "const read = (e) => { const s = getComputedStyle(e); return Object.fromEntries(props.map((p) => [p, s.getPropertyValue(p)])); };"
         "const bare = document.createElement(el.tagName); el.parentElement.appendChild(bare);"
         "const out = {styled: read(el), bare: read(bare)}; bare.remove(); return out;";
}

// Runs its tests against one program that is started and signed in once for the whole suite, so
// whatever a test changes is still there for the next one. `SetUp` brings the hub back to Home at
// 1280 by 800 but does not reset the skin: a test that changes it ends by choosing "Old Design"
// again. The helpers expect the driver on the hub page and leave it there.
class SkinsSignedInXvfb : public ::testing::Test {
protected:
  // Members are destroyed in reverse order, so `app` must stay after the display, the home and the
  // opener it runs with: it goes first, while they still exist.
  struct Shared {
    Xvfb x;
    Environment home;
    StandInOpener opener;
    std::map<std::string, std::string> vars;
    TargetedApp app;
    int port = 0;

    Json run(const std::string& script) { return app.wd->run(script); }
    bool wait_for(const std::string& script, std::chrono::milliseconds limit = 30s) {
      return wait_until([&] { return run(script) == Json(true); }, limit);
    }
  };
  // Null in a build without the test sign-in provider, where nothing is started; `SetUp` skips
  // such builds before it touches this pointer.
  static inline Shared* shared = nullptr;
  static inline std::string setup_failure;

  // A failed start is kept as text instead of being asserted here, and `SetUp` then fails each
  // test with that reason. An empty text means the hub stood signed in.
  static void SetUpTestSuite() {
    if (settings::kAuthProvider != "test") return;
    shared = new Shared();
    setup_failure = start_and_sign_in(*shared);
  }

  // Also runs when the start failed part of the way, since `shared` is set before
  // `start_and_sign_in` begins.
  static void TearDownTestSuite() {
    if (!shared) return;
    stop_app(shared->app);
    delete shared;
    shared = nullptr;
  }

  // Answers an empty string on success, else the reason of the first step that failed. The order
  // matters: the backend's port is claimed before anything uses `s.port`, the Steam library is on
  // disk before the program starts, and the launcher is set on `app` before `start_on_hub` uses
  // it.
  static std::string start_and_sign_in(Shared& s) {
    if (auto failed = claim_backend_port(settings::kBackendBaseUrl, s.port); !failed.empty()) return failed;
    if (!s.x.start("1920x1080x24")) return "Xvfb did not start";
    const fs::path steamapps = s.home.home.path() / ".steam" / "steam" / "steamapps";
    // A game takes two things here: a manifest in `steamapps`, and the folder its `installdir`
    // names under `common`. The two spellings must agree. For the second game they differ from the
    // shown name, which has an apostrophe that the folder lacks; the library test looks for the
    // shown name.
    write_bytes(steamapps / "appmanifest_620.acf",
                "\"AppState\"\n{\n\t\"appid\"\t\t\"620\"\n\t\"name\"\t\t\"Portal 2\"\n\t\"installdir\"\t\t\"Portal 2\"\n}\n");
    fs::create_directories(steamapps / "common" / "Portal 2");
    // A name as long as a card is wide.
    write_bytes(steamapps / "appmanifest_1086940.acf",
                "\"AppState\"\n{\n\t\"appid\"\t\t\"1086940\"\n\t\"name\"\t\t\"Baldur's Gate 3\"\n\t\"installdir\"\t\t\"Baldurs Gate 3\"\n}\n");
    fs::create_directories(steamapps / "common" / "Baldurs Gate 3");

    s.vars = s.opener.vars();
    s.app.launcher = fake_backend_launcher();
    if (auto failed = start_on_hub(s.app, s.x.display, s.home, s.vars); !failed.empty()) return failed;
    if (auto failed = wait_for_sign_in_screen(*s.app.wd); !failed.empty()) return failed;
    // The sign-in gets the same home, display and variables as the running program, so that what
    // it starts meets that program's environment.
    const auto env = program_env(s.home, s.x.display, s.vars);
    if (auto failed = sign_in_through_login_page(*s.app.wd, s.opener, s.port, env); !failed.empty()) return failed;
    // The hub page is looked up anew after the sign-in, so that the wait that follows runs its
    // scripts there.
    if (!s.app.wd->find_page(kHub)) return "no hub page after sign-in";
    return wait_for_signed_in_hub(*s.app.wd);
  }

  void SetUp() override {
    // This check has to come first: in the builds it skips, `shared` is null and `setup_failure`
    // is empty, so the lines below would go through a null pointer.
    if (settings::kAuthProvider != "test") GTEST_SKIP() << "this build signs in with the hosted service";
    ASSERT_EQ(setup_failure, "");
    ASSERT_TRUE(shared->app.wd->find_page(kHub).has_value());
    // An earlier test that failed halfway may have left a dialog open over the hub. A mouse press
    // is sent to each backdrop to dismiss it; with no dialog open the list is empty and nothing
    // happens.
    run("document.querySelectorAll('.kavo-modal-backdrop').forEach((b) => b.dispatchEvent(new MouseEvent('mousedown', {bubbles: true})));");
    resize(1280, 800);
    // From another view the way home can take two presses, the workspace's back button and then
    // the sidebar's Home entry. Either may be absent, hence the `?.`; the wait below decides
    // whether Home was reached.
    if (!run("return document.querySelector('[data-testid=\"home-screen\"]') !== null;").get<bool>()) {
      run("document.querySelector('.kavo-ws-left__back')?.click();");
      run("[...document.querySelectorAll('.kavo-hub-sidebar .concept-nav-item')].find((b) => b.textContent.trim() === 'Home')?.click();");
    }
    ASSERT_TRUE(wait_for("return document.querySelector('[data-testid=\"home-screen\"]') !== null;")) << "Home did not show";
  }

  Json run(const std::string& script) { return shared->run(script); }
  bool wait_for(const std::string& script, std::chrono::milliseconds limit = 30s) { return shared->wait_for(script, limit); }

  // Clicks through WebDriver and not by a script's `click()`: the driver scrolls the element into
  // view and refuses when something else covers it, so this also shows that a user could reach it.
  // The first match is taken. A successful click answers null; anything else is the driver's error
  // and is printed.
  void click(const std::string& css) {
    const auto found = shared->app.wd->call("POST", "/element", {{"using", "css selector"}, {"value", css}});
    ASSERT_TRUE(found.is_object() && found.contains(kElementKey)) << "no element " << css << ": " << found.dump();
    const auto answer = shared->app.wd->call("POST", "/element/" + found[kElementKey].get<std::string>() + "/click");
    ASSERT_TRUE(answer.is_null()) << "click " << css << ": " << answer.dump();
  }

  // The page learns its new size some time after the window is told, so measuring at once could
  // read the old layout. The wait is for the width alone; the height is asked for but not checked.
  void resize(int width, int height) {
    shared->app.wd->call("POST", "/window/rect", {{"width", width}, {"height", height}});
    ASSERT_TRUE(wait_for("return innerWidth === " + std::to_string(width) + ";")) << run("return [innerWidth, innerHeight];").dump();
  }

  // The skin chosen as the user does: the profile menu's appearance option.
  void choose_skin(const std::string& label, const std::string& skin) {
    // The same button opens and closes the menu, so this expects it closed and the second click
    // below closes it again. A menu left open would turn the next caller's opening click into a
    // closing one.
    click(".profile-menu-trigger");
    ASSERT_TRUE(wait_for("return [...document.querySelectorAll('.appearance-option')].some((o) => o.textContent.startsWith(" + js(label) +
                         "));"));
    run("[...document.querySelectorAll('.appearance-option')].find((o) => o.textContent.startsWith(" + js(label) + ")).click();");
    // Confirms the skin on the current page only. The overlay is a page of its own, and a test
    // that reads it next has to wait for the attribute there too.
    ASSERT_TRUE(wait_for("return document.documentElement.dataset.skin === " + js(skin) + ";")) << skin;
    click(".profile-menu-trigger");
    ASSERT_TRUE(wait_for("return document.querySelector('.profile-popover') === null;")) << "the profile menu stayed";
  }

  void open_plan_picker() {
    click(".billing-upgrade-button");
    ASSERT_TRUE(wait_for("return document.querySelector('.billing-modal') !== null;")) << "no plan picker";
  }
  void close_plan_picker() {
    click(".billing-modal-close");
    ASSERT_TRUE(wait_for("return document.querySelector('.billing-modal') === null;")) << "the plan picker stayed";
  }

  // The looks of the top bar's upgrade button, the plan picker's panel and the overlay's card.
  std::map<std::string, Json> looks() {
    std::map<std::string, Json> out;
    // The button is read before the dialog opens and the panel while it is open, since
    // `look_script` answers null for an element that is not on the page. The card is on the
    // overlay page, so the driver moves there and back.
    out["button"] = run(look_script(".billing-upgrade-button"));
    open_plan_picker();
    out["panel"] = run(look_script(".billing-modal"));
    close_plan_picker();
    EXPECT_TRUE(shared->app.wd->find_page(kOverlay).has_value());
    // The card stays open after an earlier call or test, so the orb is pressed only when no card
    // stands.
    if (run("return document.querySelector('.kavo-overlay-compact') === null;") == Json(true))
      run("document.querySelector('.concept-overlay-orb-button').click();");
    EXPECT_TRUE(wait_for("return document.querySelector('.kavo-overlay-compact') !== null;")) << "no overlay card";
    out["card"] = run(look_script(".kavo-overlay-compact"));
    EXPECT_TRUE(shared->app.wd->find_page(kHub).has_value());
    return out;
  }

  // Writes the attribute straight onto both pages, past the profile menu, because an unknown skin
  // is not on offer there. The hub comes last in the list so that the driver ends on it.
  void set_skin_attribute(const std::string& value) {
    for (const char* page : {kOverlay, kHub}) {
      ASSERT_TRUE(shared->app.wd->find_page(page).has_value());
      run("document.documentElement.setAttribute('data-skin', " + js(value) + ");");
    }
  }
};

TEST_F(SkinsSignedInXvfb, EachSkinStylesTheButtonThePanelAndTheOverlayCardItsOwnWayAndAnUnknownSkinLeavesThemBare) {
  choose_skin("Old Design", "old");
  // The choice made in the hub reaches the overlay on its own time. Without this wait `looks`
  // could read the card while it still wears the previous skin.
  ASSERT_TRUE(shared->app.wd->find_page(kOverlay).has_value());
  ASSERT_TRUE(wait_for("return document.documentElement.dataset.skin === 'old';")) << "the overlay kept its skin";
  ASSERT_TRUE(shared->app.wd->find_page(kHub).has_value());
  const auto old_looks = looks();

  choose_skin("Kavo", "kavo");
  ASSERT_TRUE(shared->app.wd->find_page(kOverlay).has_value());
  ASSERT_TRUE(wait_for("return document.documentElement.dataset.skin === 'kavo';")) << "the overlay kept its skin";
  ASSERT_TRUE(shared->app.wd->find_page(kHub).has_value());
  const auto kavo_looks = looks();

  // Each piece has to pass three comparisons: styled in the old skin, styled in the kavo skin, and
  // not the same in both. The first two are needed because two skins may differ while one of them
  // merely leaves the element bare. A piece that was not found is null and fails the object check
  // first.
  for (const auto& [piece, old_look] : old_looks) {
    const auto& kavo_look = kavo_looks.at(piece);
    ASSERT_TRUE(old_look.is_object() && kavo_look.is_object()) << piece;
    EXPECT_NE(old_look["styled"], old_look["bare"]) << piece << " is bare in the old skin";
    EXPECT_NE(kavo_look["styled"], kavo_look["bare"]) << piece << " is bare in the kavo skin";
    EXPECT_FALSE(same_json(old_look["styled"], kavo_look["styled"])) << piece << " looks the same in both skins: " << old_look.dump();
  }

  // With a skin no rule names, each piece must look exactly like its bare twin; a difference means
  // that some rule reaches it without a skin scope.
  set_skin_attribute("neon");
  const auto unknown_looks = looks();
  for (const auto& [piece, look] : unknown_looks) {
    ASSERT_TRUE(look.is_object()) << piece;
    EXPECT_TRUE(same_json(look["styled"], look["bare"])) << piece << " is styled under an unknown skin: " << look.dump();
  }
  // Puts back the value the last menu choice had set, so that the pages agree with that choice
  // again before the menu moves on to the old skin.
  set_skin_attribute("kavo");
  choose_skin("Old Design", "old");
}

TEST_F(SkinsSignedInXvfb, EveryStyleRuleOfThePageIsScopedByASkinButTheSplashAndTheSignIn) {
  // Splits each selector list at its top-level commas only and tests every part by itself.
  // `:is([data-skin="old"], [data-skin="kavo"]) .a, .b` gives two parts, because the first comma
  // sits at depth 1; the first part is scoped and `.b` is reported as loose. Media and other
  // grouping rules are walked into, while keyframes are left out, as their percentages select no
  // element. `seen` keeps the text after a part's last space, here `.a` and `.b`.
  const auto loose = run(
      "const scoped = /^(\\[data-skin=\"?(old|kavo)\"?\\]|:is\\(\\[data-skin=\"?old\"?\\], ?\\[data-skin=\"?kavo\"?\\]\\))/;"
      "const outside = /^\\.kavo-(splash|auth)-/;"
      "const parts = (text) => { const out = []; let depth = 0, at = 0;"
      "  for (let i = 0; i < text.length; i++) { const c = text[i];"
      "    if (c === '(' || c === '[') depth++; else if (c === ')' || c === ']') depth--;"
      "    else if (c === ',' && depth === 0) { out.push(text.slice(at, i).trim()); at = i + 1; } }"
      "  out.push(text.slice(at).trim()); return out; };"
      "const out = []; const seen = new Set();"
      "const walk = (list) => { for (const r of list) {"
      "  if (r instanceof CSSStyleRule) {"
      "    for (const part of parts(r.selectorText)) {"
      "      seen.add(part.replace(/^.*\\s/, ''));"
      "      if (!scoped.test(part) && !outside.test(part)) out.push(part); } }"
      "  else if (r.cssRules && !(r instanceof CSSKeyframesRule)) walk(r.cssRules); } };"
      "for (const sheet of document.styleSheets) walk(sheet.cssRules);"
      "const pieces = ['.concept-overlay-stage', '.ko-pulse-all', '.kavo-splash-stage', '.concept-button--primary', '.home-card', '.billing-modal'];"
      "return {missing: pieces.filter((p) => !seen.has(p)), loose: out.slice(0, 20), count: out.length};");
  ASSERT_TRUE(loose.is_object()) << loose.dump();
  // Guards the count below: if a style sheet had not loaded, it would have no loose rules either
  // and the test would pass on nothing. Each listed piece must appear as the end of some selector.
  EXPECT_EQ(loose["missing"], Json::array()) << "the page lacks rules of a sheet";
  // The count covers all loose parts, while the message lists the first twenty at most.
  EXPECT_EQ(loose["count"], 0) << loose["loose"].dump();
}

TEST_F(SkinsSignedInXvfb, HomeIsOneColumnAt1150PixelsAndAMainColumnBesideASideColumnAt1200) {
  for (const auto& [label, skin] : {std::pair{"Old Design", "old"}, std::pair{"Kavo", "kavo"}}) {
    choose_skin(label, skin);
    // Measures the boxes as laid out, so each call must follow a finished `resize`. `beside` means
    // the side column starts at or after the main column's right edge; `below` with `sameLeft`
    // means it is stacked under it.
    const auto columns = [&] {
      return run("const m = document.querySelector('.concept-home-main').getBoundingClientRect();"
                 "const s = document.querySelector('.concept-home-side').getBoundingClientRect();"
                 "return {beside: s.left >= m.right, sideWidth: Math.round(s.width), sameLeft: Math.abs(s.left - m.left) < 1,"
                 " below: s.top >= m.bottom};");
    };
    resize(1150, 720);
    auto at = columns();
    EXPECT_EQ(at["beside"], false) << skin << " at 1150: " << at.dump();
    EXPECT_EQ(at["sameLeft"], true) << skin << " at 1150: " << at.dump();
    EXPECT_EQ(at["below"], true) << skin << " at 1150: " << at.dump();
    resize(1200, 720);
    at = columns();
    EXPECT_EQ(at["beside"], true) << skin << " at 1200: " << at.dump();
    EXPECT_EQ(at["sideWidth"], 360) << skin << " at 1200: " << at.dump();
  }
  choose_skin("Old Design", "old");
}

TEST_F(SkinsSignedInXvfb, AModalDialogHidesThePageScrollBarWhileItIsOpen) {
  resize(1120, 720);
  const std::string scroller = "return getComputedStyle(document.querySelector('.kavo-hub-screen')).overflowY;";
  // The computed value is "auto" whether or not there is anything to scroll, so this first makes
  // sure that Home really is taller than the window and a scroll bar is at stake.
  ASSERT_TRUE(wait_for("return document.querySelector('.kavo-hub-screen').scrollHeight > innerHeight;")) << "Home does not scroll";
  EXPECT_EQ(run(scroller), Json("auto"));
  open_plan_picker();
  EXPECT_EQ(run(scroller), Json("hidden"));
  close_plan_picker();
  EXPECT_EQ(run(scroller), Json("auto"));
}

TEST_F(SkinsSignedInXvfb, TheTopBarsKeyCapNamesTheAskCombinationAsEveryOtherPlaceDoes) {
  ASSERT_TRUE(wait_for("return !!document.querySelector('.concept-topbar .concept-hotkey');")) << "no key cap in the top bar";
  EXPECT_EQ(run("return document.querySelector('.concept-topbar .concept-hotkey').textContent;"), Json("Ctrl + Space"));
}

TEST_F(SkinsSignedInXvfb, TheSkillsTabOfAGameWithoutSkillsShowsItsEmptyState) {
  // Either of the two games will do, since the first card is the one clicked. The longer limit
  // leaves time for the library to be read and its cards to show.
  ASSERT_TRUE(wait_for("return !!document.querySelector('[data-game-card] .home-card__art');", 60s)) << "no game card";
  click("[data-game-card] .home-card__art");
  ASSERT_TRUE(wait_for("return [...document.querySelectorAll('[role=\"tab\"]')].some((t) => t.textContent.trim() === 'Skills');"));
  run("[...document.querySelectorAll('[role=\"tab\"]')].find((t) => t.textContent.trim() === 'Skills').click();");
  ASSERT_TRUE(wait_for("return !!document.querySelector('[data-testid=\"profile-skills-tab\"]');")) << "no skills tab";
  // Answers null when the title is missing, so the comparison fails with a readable value instead
  // of a script error.
  EXPECT_EQ(run("const e = document.querySelector('[data-testid=\"profile-skills-tab\"] .kavo-empty-state__title'); return e && e.textContent;"),
            Json("No skills enabled."));
}

// The overlay's window blurs nothing behind it: the card's own layers must hide what is behind
// them and keep every text in it at 4.5:1 or more, over a white game frame and over a black one.
TEST_F(SkinsSignedInXvfb, TheOverlayCardsTextsKeepTheirContrastOverALightAndADarkFrame) {
  for (const auto& [label, skin] : {std::pair{"Old Design", "old"}, std::pair{"Kavo", "kavo"}}) {
    choose_skin(label, skin);
    ASSERT_TRUE(shared->app.wd->find_page(kOverlay).has_value());
    ASSERT_TRUE(wait_for("return document.documentElement.dataset.skin === " + js(skin) + ";"));
    // An earlier test may have left the card open; the orb is pressed only when it is not.
    if (run("return document.querySelector('.kavo-overlay-compact') === null;") == Json(true))
      run("document.querySelector('.concept-overlay-orb-button').click();");
    ASSERT_TRUE(wait_for("return document.querySelector('.kavo-overlay-compact') !== null;")) << "no overlay card";
    // Lays the card's background colour and then the first colour of its background image over a
    // white and a black frame, and reports the lowest contrast among elements that hold text of
    // their own. The ratio is the usual (lighter + 0.05) / (darker + 0.05) of the luminances, from
    // 1 to 21, so 99 is a start that any real text lowers. `cover` is the share of the frame the
    // layers hide: alphas of 0.8 and 0.6 leave 0.2 * 0.4 = 0.08 visible, so it is 0.92.
    const auto worst = run(
        "const rgba = (t) => { const m = t.match(/[\\d.]+/g) || []; return m.map(Number).concat([1]).slice(0, 4); };"
        "const over = (top, under) => [0, 1, 2].map((i) => top[i] * top[3] + under[i] * (1 - top[3]));"
        "const lum = (c) => { const l = c.map((v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; });"
        "  return 0.2126 * l[0] + 0.7152 * l[1] + 0.0722 * l[2]; };"
        "const card = document.querySelector('.kavo-overlay-compact'); const cs = getComputedStyle(card);"
        "const layers = [rgba(cs.backgroundColor), ...[...cs.backgroundImage.matchAll(/rgba?\\([^)]*\\)/g)].slice(0, 1).map((m) => rgba(m[0]))];"
        "const out = {cover: 1 - layers.reduce((left, l) => left * (1 - l[3]), 1)};"
        "for (const [frame, base] of [['light', [255, 255, 255]], ['dark', [0, 0, 0]]]) {"
        "  let bg = base; for (const l of layers) bg = over(l, bg);"
        "  let least = 99;"
        "  for (const el of [card, ...card.querySelectorAll('*')]) {"
        "    if (![...el.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim())) continue;"
        "    let here = bg; for (let e = el; e && e !== card; e = e.parentElement) { const c = rgba(getComputedStyle(e).backgroundColor); if (c[3] > 0) here = over(c, here); }"
        "    const fg = over(rgba(getComputedStyle(el).color), here);"
        "    const [a, b] = [lum(fg), lum(here)].sort((x, y) => y - x); least = Math.min(least, (a + 0.05) / (b + 0.05)); }"
        "  out[frame] = least; }"
        "return out;");
    ASSERT_TRUE(worst.is_object()) << worst.dump();
    EXPECT_GE(worst["light"].get<double>(), 4.5) << skin << ": " << worst.dump();
    EXPECT_GE(worst["dark"].get<double>(), 4.5) << skin << ": " << worst.dump();
    // Below this, the words of whatever is behind the card show through its own.
    EXPECT_GE(worst["cover"].get<double>(), 0.9) << skin << ": " << worst.dump();
    ASSERT_TRUE(shared->app.wd->find_page(kHub).has_value());
  }
  choose_skin("Old Design", "old");
}

// At the narrowest grid, in both skins, a card shows its whole name and keeps its buttons inside.
TEST_F(SkinsSignedInXvfb, LibraryCardsShowTheirWholeNamesAndKeepTheirButtonsInside) {
  for (const auto& [label, skin] : {std::pair{"Old Design", "old"}, std::pair{"Kavo", "kavo"}}) {
    SCOPED_TRACE(skin);
    choose_skin(label, skin);
    for (const auto& [width, height] : {std::pair{1120, 720}, std::pair{1280, 800}, std::pair{1920, 1080}}) {
    SCOPED_TRACE(width);
    resize(width, height);
    ASSERT_TRUE(wait_for("return [...document.querySelectorAll('[data-game-card] .home-card__name')].some((n) => n.textContent === \"Baldur's Gate 3\");",
                         60s))
        << "no card for the long name";
    // A name is cut when its content is larger than its box by more than one pixel; that pixel and
    // the half pixel for the buttons absorb rounding. A button with no width fails too, so hiding
    // one does not count as fitting. A card without any buttons passes.
    const auto cards = run(
        "return [...document.querySelectorAll('[data-game-card]')].map((c) => { const r = c.getBoundingClientRect();"
        " const n = c.querySelector('.home-card__name');"
        " const inside = [...c.querySelectorAll('.home-card__actions > *')].every((b) => { const e = b.getBoundingClientRect();"
        "   return e.width > 0 && e.left >= r.left - 0.5 && e.right <= r.right + 0.5; });"
        " return {name: n.textContent, width: Math.round(r.width), cut: n.scrollHeight > n.clientHeight + 1 || n.scrollWidth > n.clientWidth + 1,"
        "  inside}; });");
    // An empty list would let the loop below pass without checking a card.
    ASSERT_TRUE(cards.is_array() && !cards.empty()) << cards.dump();
    for (const auto& c : cards) {
      EXPECT_FALSE(c["cut"].get<bool>()) << c.dump();
      EXPECT_TRUE(c["inside"].get<bool>()) << c.dump();
    }
    }
  }
  choose_skin("Old Design", "old");
}

// The overlay settings' boxes, unchecked and checked, in the skin's own colours: not the
// engine's white square.
TEST_F(SkinsSignedInXvfb, TheOverlaySettingsCheckBoxesTakeTheSkinsColours) {
  for (const auto& [label, skin] : {std::pair{"Old Design", "old"}, std::pair{"Kavo", "kavo"}}) {
    SCOPED_TRACE(skin);
    choose_skin(label, skin);
    click(".profile-menu-trigger");
    ASSERT_TRUE(wait_for("return document.querySelector('input[data-overlay-setting=\"voice_only\"]') !== null;"));
    // Setting `checked` from a script fires no change event, so both states can be read without
    // changing the user's setting, and the old state is put back at the end. `surface` is there
    // for the failure message only.
    const auto boxes = run(
        "const box = document.querySelector('input[data-overlay-setting=\"voice_only\"]');"
        "const read = () => { const s = getComputedStyle(box); return {appearance: s.getPropertyValue('appearance') || s.getPropertyValue('-webkit-appearance'),"
        " background: s.backgroundColor, border: s.borderTopColor, width: s.borderTopWidth}; };"
        "const was = box.checked; box.checked = false; const off = read(); box.checked = true; const on = read(); box.checked = was;"
        "const surface = getComputedStyle(document.documentElement).getPropertyValue('--k-surf-1').trim();"
        "return {off, on, surface};");
    ASSERT_TRUE(boxes.is_object()) << boxes.dump();
    // With the appearance "none" the engine no longer draws its own box, so the background and
    // border read here are what is seen.
    EXPECT_EQ(boxes["off"]["appearance"], "none") << boxes.dump();
    EXPECT_NE(boxes["off"]["background"], "rgb(255, 255, 255)") << boxes.dump();
    EXPECT_NE(boxes["off"]["width"], "0px") << boxes.dump();
    EXPECT_NE(boxes["on"]["background"], boxes["off"]["background"]) << boxes.dump();
    click(".profile-menu-trigger");
    ASSERT_TRUE(wait_for("return document.querySelector('.profile-popover') === null;"));
  }
  choose_skin("Old Design", "old");
}

// While a hotkey row captures, its label and helper keep to their lines beside or above the
// prompt instead of one word a line.
TEST_F(SkinsSignedInXvfb, AHotkeyRowInCaptureKeepsItsLabelOnOneLine) {
  for (const auto& [label, skin] : {std::pair{"Old Design", "old"}, std::pair{"Kavo", "kavo"}}) {
    SCOPED_TRACE(skin);
    choose_skin(label, skin);
    click(".profile-menu-trigger");
    ASSERT_TRUE(wait_for("return document.querySelector('.hotkey-row .hotkey-badge') !== null;"));
    // A double click on the first badge starts the capture; it is sent as an event, without moving
    // the pointer.
    run("document.querySelector('.hotkey-row .hotkey-badge').dispatchEvent(new MouseEvent('dblclick', {bubbles: true}));");
    ASSERT_TRUE(wait_for("return document.querySelector('.hotkey-row.is-capture') !== null;")) << "no capture";
    // The number of lines is the label's height over its line height. A line height of "normal" is
    // no number, so 1.4 times the font size stands in: at 14px that is 19.6, and a label 39px high
    // counts as 2 lines. All rows are measured, not just the capturing one, since each must keep
    // its shape.
    const auto rows = run(
        "return [...document.querySelectorAll('.hotkey-row')].map((row) => { const l = row.querySelector('.hotkey-row-label');"
        " const lh = parseFloat(getComputedStyle(l).lineHeight) || parseFloat(getComputedStyle(l).fontSize) * 1.4;"
        " const badge = row.querySelector('.hotkey-badge').getBoundingClientRect(); const r = row.getBoundingClientRect();"
        " return {label: l.textContent, lines: Math.round(l.getBoundingClientRect().height / lh), capture: row.classList.contains('is-capture'),"
        "  badgeInside: badge.right <= r.right + 0.5 && badge.left >= r.left - 0.5}; });");
    ASSERT_TRUE(rows.is_array() && rows.size() == 3) << rows.dump();
    for (const auto& r : rows) {
      EXPECT_EQ(r["lines"], 1) << r.dump();
      EXPECT_TRUE(r["badgeInside"].get<bool>()) << r.dump();
    }
    // Ends the capture before the menu is closed, so that the next skin starts with no row waiting
    // for keys.
    run("document.querySelector('.hotkey-cancel')?.click();");
    ASSERT_TRUE(wait_for("return document.querySelector('.hotkey-row.is-capture') === null;"));
    click(".profile-menu-trigger");
    ASSERT_TRUE(wait_for("return document.querySelector('.profile-popover') === null;"));
  }
  choose_skin("Old Design", "old");
}

// The player settings' device list opens over the panel's controls, opaque in both skins.
TEST_F(SkinsSignedInXvfb, TheDeviceListOfThePlayerSettingsCoversWhatIsUnderIt) {
  for (const auto& [label, skin] : {std::pair{"Old Design", "old"}, std::pair{"Kavo", "kavo"}}) {
    SCOPED_TRACE(skin);
    choose_skin(label, skin);
    run("document.querySelector('.kavo-hub-sidebar [aria-label=\"Open Kavo chat\"]')?.click();");
    ASSERT_TRUE(wait_for("return document.querySelector('[data-testid=\"chat-settings-button\"]') !== null;")) << "no chat";
    // The settings button toggles the panel, so it is pressed only when no panel is open.
    run("if (!document.querySelector('.kavo-audio-panel')) document.querySelector('[data-testid=\"chat-settings-button\"]').click();");
    // Presses the select from within the poll, which repeats until the list shows. The
    // `aria-expanded` check keeps a repeat from closing a list that is already opening.
    ASSERT_TRUE(wait_for("const b = document.querySelector('[data-testid=\"audio-input-select\"]'); if (!b) return false;"
                         "if (b.getAttribute('aria-expanded') !== 'true') b.click(); return document.querySelector('[role=listbox]') !== null;"));
    // Asks the page which element is on top at a point 4px inside the first option, halfway down:
    // an option at left 100, top 200 and 30 high is probed at (104, 215). If a control of the
    // panel were drawn over the list, that control would be the answer. A colour with three
    // numbers has no alpha part and counts as opaque.
    const auto seen = run(
        "const list = document.querySelector('[role=listbox]'); const o = list.querySelector('[role=option]').getBoundingClientRect();"
        "const top = document.elementFromPoint(o.left + 4, o.top + o.height / 2);"
        "const c = (getComputedStyle(list).backgroundColor.match(/[\\d.]+/g) || []).map(Number);"
        "return {onTop: !!top?.closest('[role=listbox]'), alpha: c.length > 3 ? c[3] : 1};");
    EXPECT_EQ(seen["onTop"], true) << seen.dump();
    EXPECT_EQ(seen["alpha"], 1) << seen.dump();
    // Closes the panel and leaves the chat, so that the next round begins from Home like the
    // first.
    run("document.querySelector('[data-testid=\"chat-settings-button\"]').click();");
    ASSERT_TRUE(wait_for("return document.querySelector('.kavo-audio-panel') === null;"));
    run("document.querySelector('.kavo-ws-left__back')?.click();");
    ASSERT_TRUE(wait_for("return document.querySelector('[data-testid=\"home-screen\"]') !== null;")) << "no way home";
  }
  choose_skin("Old Design", "old");
}

}  // namespace
