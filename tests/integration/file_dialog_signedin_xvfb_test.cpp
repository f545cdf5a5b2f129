// The real GTK file dialog of the local run, which shows whenever the tests name no canned
// answers: signed in against the fake backend on a desktop with a window manager, a library
// game's profile asks for its executable, the dialog takes the keyboard, and keys typed
// through XTest (the location, then Enter) choose the file the game is then bound to.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

#include "kavo_build_settings.hpp"
#include "platform/gtk/gtk_shell.hpp"
#include "support/fake_backend.hpp"
#include "support/signed_in.hpp"
#include "xvfb_support.hpp"

// Last: Xlib's macros would break the headers above.
#include "support/x_keyboard.hpp"

namespace {

using namespace kavo::test;

constexpr auto kHub = "kavo://localhost/index.html?mode=hub";
constexpr auto kUser = "user_test_1";
constexpr auto kElementKey = "element-6066-11e4-a52e-4f735466cecf";
constexpr auto kDialogTitle = "Select the game's .exe";

std::string js(const std::string& text) { return Json(text).dump(); }

class FileDialogSignedInXvfb : public FakeBackendXvfbTest {
protected:
  void SetUp() override {
    FakeBackendXvfbTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // As in a hand-run: no canned answers, whatever this process was given.
    ::unsetenv(std::string(kavo::platform::gtk::kTestFilePicksVar).c_str());
    ASSERT_TRUE(wm.start({"sh", "-c", "exec openbox --sm-disable 2>/dev/null"}, x.display, home))
        << "openbox did not start";
    vars = opener.vars();
    app.emplace();
    ASSERT_EQ(start_on_hub(*app, x.display, home, vars), "");
    ASSERT_EQ(wait_for_sign_in_screen(*app->wd), "");
    const auto env = program_env(home, x.display, vars);
    ASSERT_EQ(sign_in_from_screen(*app->wd, opener, port, "ticket-dialog-" + std::to_string(++tickets), kUser, env), "");
    ASSERT_TRUE(app->wd->find_page(kHub).has_value()) << "no hub page after sign-in";
    ASSERT_EQ(wait_for_signed_in_hub(*app->wd), "") << page_text();
  }

  // The WebDriver id of the first element `using` `value` finds, once one shows.
  std::string element(const std::string& value, const std::string& using_ = "css selector") {
    std::string id;
    wait_until(
        [&] {
          const auto found = app->wd->call("POST", "/element", {{"using", using_}, {"value", value}});
          if (!found.is_object() || !found.contains(kElementKey)) return false;
          id = found[kElementKey].get<std::string>();
          return true;
        },
        15s);
    return id;
  }

  // A click through WebDriver; a layer that is still leaving (a notice) may take the first.
  void click(const std::string& value, const std::string& using_ = "css selector") {
    const auto id = element(value, using_);
    ASSERT_FALSE(id.empty()) << "nothing at " << value << ": " << page_text();
    Json answer;
    wait_until([&] { answer = app->wd->call("POST", "/element/" + id + "/click"); return answer.is_null() || !answer.contains("error"); }, 5s);
    ASSERT_TRUE(answer.is_null() || !answer.contains("error")) << value << ": " << answer.dump();
  }

  Json entry(const std::string& id) {
    return run("return window.__KAVO_GAMES_PROBE__.entries().find((e) => e.id === " + js(id) + ") ?? null;");
  }

  Environment home;
  WindowManager wm;
};

TEST_F(FileDialogSignedInXvfb, ALocationTypedIntoTheRealDialogBindsTheGamesExecutable) {
  TempDir games;
  const auto exe = games.write("Portal 2/portal2-launcher", "#!/bin/sh\nexit 0\n");
  fs::permissions(exe, fs::perms::owner_all);

  ASSERT_TRUE(wait_for_page("return !!window.__KAVO_GAMES_PROBE__;")) << "no games probe";
  // The game from Home's catalogue search; its card opens its profile.
  const auto search = element("#games-search-input");
  ASSERT_FALSE(search.empty()) << page_text();
  app->wd->call("POST", "/element/" + search + "/value", {{"text", "Portal 2"}});
  ASSERT_TRUE(wait_for_page("return document.querySelector('.home-search__row') !== null;")) << page_text();
  const auto slug = run("return document.querySelector('.home-search__row').dataset.result;");
  ASSERT_TRUE(slug.is_string()) << slug.dump();
  const std::string game = slug.get<std::string>();
  click(".home-search__row button");
  ASSERT_TRUE(wait_until([&] { return entry(game).is_object(); }, 15s)) << "the game did not join the library";
  click("[data-game-card=" + js(game) + "] .home-card__art");
  ASSERT_TRUE(wait_for_page("return document.querySelector('[data-testid=\"game-profile\"][data-game-id=" + js(game) + "]') !== null;"))
      << page_text();
  click("//*[@data-testid='game-profile']//button[normalize-space()='Set executable']", "xpath");

  XKeyboard keys(x.display);
  ASSERT_TRUE(keys.ok());
  std::optional<::Window> dialog;
  ASSERT_TRUE(wait_until([&] { return (dialog = keys.shown(kDialogTitle)).has_value(); }, 30s))
      << "no file dialog titled " << kDialogTitle;
  // The window manager focuses the new dialog; asked once more if it has not yet.
  if (!wait_until([&] { return keys.has_focus(*dialog); }, 5s)) keys.activate(*dialog);
  ASSERT_TRUE(wait_until([&] { return keys.has_focus(*dialog); }, 10s)) << "the dialog did not get the keyboard";

  // Ctrl+L opens the location field (a typed "/" would too); the path typed into it is read
  // back, as the keys that reach it before it is set up are lost.
  ASSERT_TRUE(keys.chord({XK_Control_L}, XK_l));
  ASSERT_TRUE(keys.fill_field(exe.string())) << "the location field did not take " << exe;
  // GTK takes a typed location 300 ms after the last key; until then its Open button is
  // insensitive and Enter does nothing. So Enter goes again until the dialog closes, and
  // only ever while the dialog holds the focus.
  bool closed = false;
  for (int i = 0; i < 30 && !closed && keys.has_focus(*dialog); ++i) {
    ASSERT_TRUE(keys.chord({}, XK_Return));
    closed = wait_until([&] { return !keys.shown(kDialogTitle).has_value(); }, 1s);
  }
  ASSERT_TRUE(closed || wait_until([&] { return !keys.shown(kDialogTitle).has_value(); }, 10s))
      << "the dialog stayed open";

  const Json launch{{"kind", "executable"}, {"path", exe.string()}};
  ASSERT_TRUE(wait_until([&] { return entry(game).value("launchTarget", Json()) == launch; }, 30s))
      << entry(game).dump();
  const auto bindings = entry(game)["processBindings"];
  ASSERT_TRUE(bindings.is_array() && !bindings.empty()) << bindings.dump();
  EXPECT_EQ(bindings.back().value("executableName", std::string()), "portal2-launcher") << bindings.dump();
  EXPECT_EQ(bindings.back().value("source", std::string()), "manual_exe") << bindings.dump();
  EXPECT_TRUE(wait_for_page("return [...document.querySelectorAll('[data-testid=\"game-profile\"] button')]"
                            ".some((b) => b.textContent.trim() === 'Change executable');"))
      << page_text();
}

// A game detection knows the install folder of: the dialog opens there, so the file name
// alone, typed as the location, names its executable.
TEST_F(FileDialogSignedInXvfb, TheDialogOpensInTheGamesInstallFolder) {
  const fs::path steamapps = home.home.path() / ".steam" / "steam" / "steamapps";
  const fs::path install = steamapps / "common" / "Portal 2";
  write_bytes(steamapps / "appmanifest_620.acf",
              "\"AppState\"\n{\n\t\"appid\"\t\t\"620\"\n\t\"name\"\t\t\"Portal 2\"\n\t\"installdir\"\t\t\"Portal 2\"\n}\n");
  const auto exe = install / "portal2-launcher";
  write_bytes(exe, "#!/bin/sh\nexit 0\n");
  fs::permissions(exe, fs::perms::owner_all);

  ASSERT_TRUE(wait_for_page("return !!window.__KAVO_GAMES_PROBE__;")) << "no games probe";
  click("//section[contains(@class,'home-detector')]//button[normalize-space()='Refresh']", "xpath");
  ASSERT_TRUE(wait_until([&] { return entry("portal-2").is_object(); }, 30s)) << "the Steam game was not detected";
  click("[data-game-card=\"portal-2\"] .home-card__art");
  ASSERT_TRUE(wait_for_page("return document.querySelector('[data-testid=\"game-profile\"][data-game-id=\"portal-2\"]') !== null;"))
      << page_text();
  click("//*[@data-testid='game-profile']//button[normalize-space()='Set executable']", "xpath");

  XKeyboard keys(x.display);
  ASSERT_TRUE(keys.ok());
  std::optional<::Window> dialog;
  ASSERT_TRUE(wait_until([&] { return (dialog = keys.shown(kDialogTitle)).has_value(); }, 30s))
      << "no file dialog titled " << kDialogTitle;
  if (!wait_until([&] { return keys.has_focus(*dialog); }, 5s)) keys.activate(*dialog);
  ASSERT_TRUE(wait_until([&] { return keys.has_focus(*dialog); }, 10s)) << "the dialog did not get the keyboard";
  ASSERT_TRUE(keys.chord({XK_Control_L}, XK_l));
  ASSERT_TRUE(keys.fill_field("portal2-launcher")) << "the location field did not take the name";
  bool closed = false;
  for (int i = 0; i < 30 && !closed && keys.has_focus(*dialog); ++i) {
    ASSERT_TRUE(keys.chord({}, XK_Return));
    closed = wait_until([&] { return !keys.shown(kDialogTitle).has_value(); }, 1s);
  }
  ASSERT_TRUE(closed || wait_until([&] { return !keys.shown(kDialogTitle).has_value(); }, 10s))
      << "the dialog stayed open";

  // The name alone named the file in the install folder (the game keeps its Steam launch).
  auto bound_here = [&] {
    const auto bindings = entry("portal-2").value("processBindings", Json::array());
    return std::ranges::any_of(bindings, [&](const Json& b) { return b.value("executablePath", std::string()) == exe.string(); });
  };
  EXPECT_TRUE(wait_until(bound_here, 30s)) << entry("portal-2").dump();
}

}  // namespace
