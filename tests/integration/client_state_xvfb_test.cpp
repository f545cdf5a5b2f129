// Stored account data of the real program under Xvfb, signed in against the fake backend
// (web/test-backend/server.mjs, which outlives the program here so that a second start or a
// fresh profile meets the same accounts): an account switch wipes the previous owner's keys in
// both windows before any store reads them, an alias change reaches the backend once after its
// debounce and a fresh profile pulls it, and a conversation is back after a restart.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <regex>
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
constexpr auto kOverlay = "kavo://localhost/index.html?mode=overlay";
constexpr auto kUser = "user_test_1";
constexpr auto kElementKey = "element-6066-11e4-a52e-4f735466cecf";

// The account data another account's sign-in removes.
const std::vector<std::string> kOwnerWiped = {
    "kavo.known_sessions.v1",        "kavo.active_session.v1",
    "kavo.session_browser.v1",       "kavo.game-library.v1",
    "kavo.game-library.nudge-suppress.v1", "kavo.game_custom_visuals.v1",
    "kavo.favorite_sources.v1",      "kavo.source_names.v1",
    "kavo.alias_prefs.v1",           "kavo.basic_agent_overrides.v1",
    "kavo.skill_plugin_installs.v1", "kavo.browser_permissions.v1",
    "kavo.browser_permission_audit.v1", "kavo.hub_ui_prefs.v1",
    "kavo.sync_baseline.v1"};
// Synced or local keys that are not the account's data: a switch keeps them.
const std::vector<std::string> kKept = {"kavo.hotkey_prefs.v1", "kavo.skin.v1", "kavo.transition_prefs.v1",
                                        "kavo.agent_visual_prefs.v1"};

std::string js(const std::string& text) { return Json(text).dump(); }

constexpr auto kPrevious = "\"of the previous account\"";

class ClientStateSignedInXvfb : public FakeBackendXvfbTest {
protected:
  // Starts the program on `home` signed out and waits for the hub's sign-in screen.
  void start_program(Environment& home) {
    stop_program();
    ASSERT_TRUE(forget_sign_ins(port));
    current = &home;
    vars = opener.vars();
    app.emplace();
    ASSERT_EQ(start_on_hub(*app, x.display, home, vars), "");
    ASSERT_TRUE(wait_for_page(kSignInScreenShown)) << page_text();
  }

  void to(const char* url) { ASSERT_TRUE(app->wd->find_page(url).has_value()) << "no page " << url; }

  // Signs in from the hub's sign-in screen with a one-time ticket of `user`.
  void sign_in(const std::string& user = kUser) {
    to(kHub);
    const auto env = program_env(*current, x.display, vars);
    ASSERT_EQ(sign_in_from_screen(*app->wd, opener, port, "ticket-d1-" + std::to_string(++tickets), user, env), "") << user;
  }

  void wait_signed_in() {
    to(kHub);
    ASSERT_TRUE(wait_for_page("return document.querySelector('[data-kavo-root=\"hub\"]') !== null;", 60s))
        << page_text();
    ASSERT_TRUE(wait_for_page("return !!window.__KAVO_STATE_PROBE__ && window.__KAVO_STATE_PROBE__.syncStarted();"))
        << "the client-state sync did not start";
  }

  Json storage_of(const std::vector<std::string>& keys) {
    return run("return " + Json(keys).dump() + ".map((k) => localStorage.getItem(k));");
  }

  Json client_state() {
    const auto a = http(port, "GET", "/__control/client-state", nullptr);
    return a && a->status == 200 ? a->body : Json();
  }

  // The PUTs the backend received that carried `key`, with the value each carried.
  std::vector<Json> pushed_values(const std::string& key) {
    std::vector<Json> out;
    const auto state = client_state();
    for (const auto& r : state["requests"]) {
      if (r.value("method", std::string()) != "PUT") continue;
      for (const auto& e : r["body"]["entries"])
        if (e.value("key", std::string()) == key) out.push_back(e["value"]);
    }
    return out;
  }

  std::size_t history_requests() {
    const auto got = fake_backend_received(port);
    if (!got) return 0;
    std::size_t n = 0;
    const auto& frames = (*got)["controlFrames"];
    for (const auto& f : frames) n += f.value("type", std::string()) == "session.history.request";
    return n;
  }

  // The WebDriver id of the first element matching `css`, waited for; empty when none showed.
  std::string element(const std::string& css) {
    if (!wait_for_page("return document.querySelector(" + js(css) + ") !== null;")) return {};
    const auto found = app->wd->call("POST", "/element", {{"using", "css selector"}, {"value", css}});
    return found.is_object() && found.contains(kElementKey) ? found[kElementKey].get<std::string>() : std::string();
  }

  // Opens the profile menu and types `text` into its alias editor as the user would; the
  // field's WebDriver id, empty when the editor did not show.
  std::string type_alias_in_profile_menu(const std::string& text) {
    if (!wait_for_page("return document.querySelector('.kavo-splash-stage') === null;")) return {};
    // The menu opens at a click on its trigger; a click a leaving layer took is made again.
    const bool shown = wait_until(
        [&] {
          if (run("return document.querySelector('[data-profile-popover]') !== null;") == Json(true)) return true;
          const auto trigger = element("[data-profile-menu-trigger]");
          if (!trigger.empty()) app->wd->call("POST", "/element/" + trigger + "/click");
          return run("return document.querySelector('[data-profile-popover]') !== null;") == Json(true);
        },
        20s);
    if (!shown) return {};
    const auto input = element("[data-profile-popover] input[name=\"user-alias\"]");
    if (input.empty()) return {};
    app->wd->call("POST", "/element/" + input + "/clear");
    app->wd->call("POST", "/element/" + input + "/value", {{"text", text}});
    return input;
  }

  Environment* current = nullptr;
};

// What the stores and attachments rely on in the app's own pages: the loopback backend
// answers (here 401 without a token) and raw deflate inflates.
TEST_F(ClientStateSignedInXvfb, TheAppsPagesReachTheLoopbackBackendAndInflateRawDeflate) {
  Environment home;
  start_program(home);
  const auto got = app->wd->run_async(
      "(async () => {"
      "  const out = {};"
      "  try { out.status = (await fetch(" + js(std::string(settings::kBackendBaseUrl)) + " + '/api/me/wallet')).status; }"
      "  catch (e) { out.status = String(e); }"
      "  try {"
      "    const packed = await new Response(new Blob(['kavo kavo kavo']).stream()"
      "        .pipeThrough(new CompressionStream('deflate-raw'))).arrayBuffer();"
      "    out.inflated = await new Response(new Blob([packed]).stream()"
      "        .pipeThrough(new DecompressionStream('deflate-raw'))).text();"
      "  } catch (e) { out.inflated = String(e); }"
      "  done(out);"
      "})();");
  EXPECT_EQ(got, (Json{{"status", 401}, {"inflated", "kavo kavo kavo"}}));
}

TEST_F(ClientStateSignedInXvfb, AnAccountSwitchWipesTheOwnersKeysInBothWindowsBeforeAnyStoreReadsThem) {
  Environment home;
  start_program(home);
  // The machine's data belongs to another account; both windows carry a mark that a reload clears.
  Json all = Json::array();
  for (const auto& k : kOwnerWiped) all.push_back(k);
  for (const auto& k : kKept) all.push_back(k);
  run("localStorage.setItem('kavo.state_owner.v1', 'user_previous');" + all.dump() +
      ".forEach((k) => localStorage.setItem(k, " + js(kPrevious) + "));");
  for (const char* page : {kHub, kOverlay}) {
    to(page);
    run("window.__beforeSwitch = true;");
  }

  sign_in();
  for (const char* page : {kHub, kOverlay}) {
    to(page);
    EXPECT_TRUE(wait_for_page("return document.readyState === 'complete' && window.__beforeSwitch === undefined;"))
        << page << " did not reload";
    // Gone; a page that starts afresh may store new data of its own under some of them.
    const auto left = storage_of(kOwnerWiped);
    for (std::size_t i = 0; i < kOwnerWiped.size(); ++i)
      EXPECT_NE(left[i], Json(kPrevious)) << page << ": " << kOwnerWiped[i];
    const auto kept = storage_of(kKept);
    for (std::size_t i = 0; i < kKept.size(); ++i) EXPECT_EQ(kept[i], Json(kPrevious)) << page << ": " << kKept[i];
    EXPECT_EQ(run("return [localStorage.getItem('kavo.state_owner.v1'), "
                  "localStorage.getItem('kavo.state_owner.pending_wipe.v1')];"),
              Json::array({kUser, nullptr}))
        << page;
  }

  // An interrupted switch: the mark stands and the old data is back when the program starts.
  to(kHub);
  auto stale = run("return window.__KAVO_STATE_PROBE__.activeSessionRecord();");
  ASSERT_TRUE(stale.is_object());
  stale["sessionId"] = "sess-stale-d1";
  run("localStorage.setItem('kavo.active_session.v1', " + js(stale.dump()) + ");" +
      "localStorage.setItem('kavo.alias_prefs.v1', JSON.stringify({user_alias: 'Stale Alias', schema_version: 1}));" +
      "localStorage.setItem('kavo.state_owner.pending_wipe.v1', 'user_next');");
  ASSERT_TRUE(wait_until([&] { return on_disk(home.app_data() / "webview", "user_next"); }, 30s)) << "the mark never reached the disk";
  stop_program();

  start_program(home);
  for (const char* page : {kHub, kOverlay}) {
    to(page);
    ASSERT_TRUE(wait_for_page("return !!window.__KAVO_STATE_PROBE__;")) << page;
    // The stores hold what they read at start: nothing of the wiped data.
    EXPECT_NE(run("return window.__KAVO_STATE_PROBE__.activeSessionId();"), Json("sess-stale-d1")) << page;
    EXPECT_EQ(run("return window.__KAVO_STATE_PROBE__.userAlias();"), Json(nullptr)) << page;
    EXPECT_EQ(run("return [localStorage.getItem('kavo.state_owner.v1'), "
                  "localStorage.getItem('kavo.state_owner.pending_wipe.v1'), "
                  "localStorage.getItem('kavo.alias_prefs.v1')];"),
              Json::array({"user_next", nullptr, nullptr}))
        << page;
  }
}

TEST_F(ClientStateSignedInXvfb, AnAliasChangeReachesTheBackendOnceAfterItsDebounceAndAFreshProfilePullsIt) {
  constexpr auto kKey = "kavo.alias_prefs.v1";
  Environment home;
  start_program(home);
  sign_in();
  wait_signed_in();
  ASSERT_TRUE(pushed_values(kKey).empty());
  // Nothing else waits to be pushed: the alias is the first change of its batch.
  ASSERT_TRUE(wait_for_page("return window.__KAVO_STATE_PROBE__.dirtyKeys().length === 0;", 90s));

  const auto input = type_alias_in_profile_menu("  Night Owl ");
  ASSERT_FALSE(input.empty());
  const auto changed_at = std::chrono::steady_clock::now();
  app->wd->call("POST", "/element/" + input + "/value", {{"text", "\xEE\x80\x87"}});  // Enter saves it
  ASSERT_TRUE(wait_for_page("return document.querySelector('[data-alias-save]')?.textContent === 'Saved';"))
      << "the alias editor did not save";
  ASSERT_TRUE(wait_until([&] { return !pushed_values(kKey).empty(); }, 60s)) << client_state().dump();
  EXPECT_GE(std::chrono::steady_clock::now() - changed_at, 2s) << "pushed before the debounce";
  const auto values = pushed_values(kKey);
  ASSERT_EQ(values.size(), 1u) << client_state().dump();
  EXPECT_EQ(values[0], (Json{{"user_alias", "Night Owl"}, {"schema_version", 1}}));
  EXPECT_EQ(client_state()["entries"][kUser][kKey]["value"]["user_alias"], Json("Night Owl"));
  stop_program();

  Environment fresh;
  start_program(fresh);
  EXPECT_EQ(run("return localStorage.getItem('kavo.alias_prefs.v1');"), Json(nullptr));
  sign_in();
  wait_signed_in();
  EXPECT_TRUE(wait_for_page("return window.__KAVO_STATE_PROBE__.userAlias() === 'Night Owl';"))
      << run("return localStorage.getItem('kavo.alias_prefs.v1');").dump();
  EXPECT_EQ(Json::parse(run("return localStorage.getItem('kavo.alias_prefs.v1');").get<std::string>()),
            (Json{{"user_alias", "Night Owl"}, {"schema_version", 1}}));
  // Pulled, not pushed back: still the one PUT of the first machine.
  EXPECT_EQ(pushed_values(kKey).size(), 1u);
}

TEST_F(ClientStateSignedInXvfb, AConversationIsBackAfterARestart) {
  const Json history{{"turns", Json::array({
                                   {{"turn_index", 0}, {"role", "user"}, {"content", "Which opening is safest?"}},
                                   {{"turn_index", 1},
                                    {"role", "assistant"},
                                    {"content", "Start with the Italian."},
                                    {"turn_id", "turn-hist-1"},
                                    {"ts", 1700000000000}},
                               })},
                     {"has_more", false}};
  const auto set = http(port, "POST", "/__control/history", &history);
  ASSERT_TRUE(set && set->status == 200);

  Environment home;
  start_program(home);
  sign_in();
  wait_signed_in();

  const std::string turns =
      "return window.__KAVO_STATE_PROBE__.turns().map((t) => [t.turnId, t.question, t.answer]);";
  const Json expected = Json::array({Json::array({"turn-hist-1", "Which opening is safest?", "Start with the Italian."})});
  ASSERT_TRUE(wait_until([&] { return run(turns) == expected; }, 60s)) << run(turns).dump();
  EXPECT_EQ(history_requests(), 1u);
  const auto session = run("return window.__KAVO_STATE_PROBE__.activeSessionId();");
  ASSERT_TRUE(session.is_string());
  const auto id = session.get<std::string>();
  ASSERT_TRUE(std::regex_match(id, std::regex("[A-Za-z0-9-]+"))) << id;  // its file name is the id itself
  const auto file = home.app_data() / "session-histories" / (id + ".json");
  ASSERT_TRUE(wait_until([&] { return read_bytes(file).find("Start with the Italian.") != std::string::npos; }, 30s))
      << "the history was not saved to " << file;
  // The active session is stored, so the next start resumes it.
  ASSERT_TRUE(wait_for_page("return JSON.parse(localStorage.getItem('kavo.active_session.v1') || '{}').sessionId === " +
                            js(id) + ";"));
  ASSERT_TRUE(wait_until([&] { return on_disk(home.app_data() / "webview", id); }, 30s)) << "the session never reached the disk";
  stop_program();

  // The backend would now answer with nothing: what comes back is the saved file.
  const Json none{{"turns", Json::array()}, {"has_more", false}};
  ASSERT_TRUE(http(port, "POST", "/__control/history", &none).has_value());
  start_program(home);
  sign_in();
  wait_signed_in();
  EXPECT_EQ(run("return window.__KAVO_STATE_PROBE__.activeSessionId();"), Json(id));
  EXPECT_TRUE(wait_until([&] { return run(turns) == expected; }, 60s)) << run(turns).dump();
  EXPECT_EQ(history_requests(), 1u) << "the restarted hub asked the backend again";
}

}  // namespace
