// The agents screen of the real program under Xvfb, signed in against the fake backend
// (web/test-backend/server.mjs with its agents routes): creating from a template, the
// identity autosave under the agent it was typed for, equipping into the session that the
// backend hears, the dialogs under real Tab, Shift+Tab and Escape, and the companion guide's
// two files saved through the save dialog (its answer canned).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "kavo_build_settings.hpp"
#include "platform/gtk/gtk_shell.hpp"
#include "support/fake_backend.hpp"
#include "support/signed_in.hpp"
#include "support/temp_dir.hpp"
#include "xvfb_support.hpp"

namespace {

using namespace kavo::test;
namespace settings = kavo::build_settings;

constexpr auto kHub = "kavo://localhost/index.html?mode=hub";
constexpr auto kUser = "user_test_1";
// The fixed member name under which WebDriver hands out an element reference; the same name marks
// an element as the origin of a pointer move.
constexpr auto kElementKey = "element-6066-11e4-a52e-4f735466cecf";

// WebDriver key codes.
constexpr auto kTab = "\xEE\x80\x84";     // U+E004
constexpr auto kEnter = "\xEE\x80\x87";   // U+E007
constexpr auto kShift = "\xEE\x80\x88";   // U+E008
constexpr auto kControl = "\xEE\x80\x89"; // U+E009
constexpr auto kEscape = "\xEE\x80\x8C";  // U+E00C
constexpr auto kDown = "\xEE\x80\x95";    // U+E015

// Makes a script literal out of any text: a JSON string is also a JavaScript string, so the double
// quotes inside a selector arrive escaped instead of ending the literal early.
std::string js(const std::string& text) { return Json(text).dump(); }

// The value must be a single character or key code, which is why longer text goes through
// type_into.
Json key_down(const std::string& k) { return {{"type", "keyDown"}, {"value", k}}; }
Json key_up(const std::string& k) { return {{"type", "keyUp"}, {"value", k}}; }
// An empty tick, for an input device that has to wait while the other one acts.
Json pause() { return {{"type", "pause"}, {"duration", 0}}; }

// Key presses of each character of `text` (a WebDriver key code counts as one).
void type_into(Json& keys, const std::string& text) {
  // Steps through valid UTF-8 by the lead byte of each character. For kTab the first byte is 0xEE,
  // which is at least 0xE0 and below 0xF0, so n is 3 and the whole code becomes one press and one
  // release. Cutting it into bytes would send three broken keys.
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = 1;
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0xF0) n = 4;
    else if (c >= 0xE0) n = 3;
    else if (c >= 0xC0) n = 2;
    const auto ch = text.substr(i, n);
    keys.push_back(key_down(ch));
    keys.push_back(key_up(ch));
    i += n;
  }
}

// Runs one program, backend and display for the whole suite, so what a test changes (a new agent,
// a new name, a session) is still there for the next one. Tests that check requests therefore note
// the length of the log first and look only at what was added after it.
class AgentsSignedInXvfb : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // With another sign-in provider nothing is started and shared stays null; SetUp skips before
    // it looks at the pointer.
    if (settings::kAuthProvider != "test") return;
    shared = new Shared();
    // The reason for a failed start is kept instead of asserted here, so that SetUp can report it
    // for each test.
    shared->ready = shared->start();
  }
  static void TearDownTestSuite() {
    delete shared;
    shared = nullptr;
  }

  void SetUp() override {
    if (settings::kAuthProvider != "test") GTEST_SKIP() << "this build signs in with the hosted service";
    ASSERT_TRUE(shared && shared->ready.empty()) << (shared ? shared->ready : "no app");
    ASSERT_TRUE(shared->app->wd->find_page(kHub).has_value());
    // Every test begins on the agents screen, wherever the one before it ended. A fatal failure
    // inside this call still keeps the test body from running.
    open_agents_screen();
  }

  // Holds everything the program needs around it. Members are destroyed in reverse order, so the
  // program, declared after the backend, the display and the folders, goes before them.
  struct Shared {
    Child backend;
    Xvfb x;
    StandInOpener opener;
    Environment home;
    std::map<std::string, std::string> vars;
    TempDir files;  // the save dialog's canned answer, and where it saves
    std::optional<TargetedApp> app;
    // Filled in by start_fake_backend; the control routes that show what the backend received are
    // reached through it.
    int port = 0;
    // Empty means ready; any other text is the reason why not, printed by SetUp.
    std::string ready = "not started";

    ~Shared() {
      // The destructor's body runs before any member is destroyed, so the program is stopped while
      // its display and backend still exist. When start() failed early there is no program to
      // stop.
      if (app) stop_app(*app);
    }

    fs::path picks() const { return files.path() / "picks.txt"; }
    Json run(const std::string& script) { return app->wd->run(script); }
    // The script has to return exactly true. An element, a string or a number does not equal
    // Json(true) and would be waited on until the timeout, hence the comparisons with null and the
    // !! in the callers' scripts.
    bool wait_for(const std::string& script, std::chrono::milliseconds timeout = 30s) {
      return wait_until([&] { return run(script) == Json(true); }, timeout);
    }

    // Empty once the hub is signed in and its backend socket has announced a session.
    std::string start() {
      // Each step returns an empty text on success and its reason otherwise, and the first failure
      // ends the start. The backend comes first because the later steps need its port.
      if (auto e = start_fake_backend(backend, settings::kBackendBaseUrl, port); !e.empty()) return e;
      if (!x.start()) return "Xvfb did not start";
      vars = opener.vars();
      // The program is given the path of this file, not its content, so a test can write the
      // dialog's answer while the program is already running.
      write_bytes(picks(), "");
      vars[std::string(kavo::platform::gtk::kTestFilePicksVar)] = picks().string();
      // Created before the first step that can launch it, so the destructor finds it even when a
      // later step fails.
      app.emplace();
      if (auto e = start_on_hub(*app, x.display, home, vars); !e.empty()) return e;
      if (auto e = wait_for_sign_in_screen(*app->wd); !e.empty()) return e;
      // Built from the same home, display and variables that the program was started with.
      const auto env = program_env(home, x.display, vars);
      if (auto e = sign_in_from_screen(*app->wd, opener, port, "ticket-agents", kUser, env); !e.empty()) return e;
      if (!app->wd->find_page(kHub)) return "no hub page after sign-in";
      if (auto e = wait_for_signed_in_hub(*app->wd); !e.empty()) return e;
      // A signed-in page does not yet prove that its socket is open; a session.start in the
      // backend's log does.
      if (!wait_until([&] { return !session_starts(port).empty(); }, 60s)) return "the backend socket heard no session.start";
      return {};
    }
  };

  // Gives the frames in the order the backend lists them, and callers take the last as the newest.
  // When the backend does not answer the list is empty, so a polling caller just tries again.
  static std::vector<Json> session_starts(int port) {
    std::vector<Json> out;
    const auto got = fake_backend_received(port);
    if (!got) return out;
    for (const auto& f : (*got)["controlFrames"])
      if (f.value("type", std::string()) == "session.start") out.push_back(f);
    return out;
  }

  Json run(const std::string& script) { return shared->run(script); }
  bool wait_for(const std::string& script, std::chrono::milliseconds timeout = 30s) { return shared->wait_for(script, timeout); }
  std::string page_text() {
    const auto t = run("return document.body ? document.body.textContent : '';");
    // Anything but a string, such as an error from the driver, is dumped so that it still shows in
    // the failure message.
    return t.is_string() ? t.get<std::string>() : t.dump();
  }

  // A WebDriver reference to the first element matching `css`; empty when none.
  std::string element(const std::string& css) {
    const auto found = shared->app->wd->call("POST", "/element", {{"using", "css selector"}, {"value", css}});
    // When nothing matches, the driver's answer lacks the element member; it becomes an empty
    // string here, which callers can test.
    return found.is_object() && found.contains(kElementKey) ? found[kElementKey].get<std::string>() : std::string();
  }
  // Clicks through the driver, as a pointer would, unlike the scripted .click() used elsewhere. A
  // failed ASSERT leaves only this helper: the failure is recorded, and the calling test goes on
  // with its next line.
  void click(const std::string& css) {
    const auto id = element(css);
    ASSERT_FALSE(id.empty()) << "no element " << css;
    const auto answer = shared->app->wd->call("POST", "/element/" + id + "/click");
    // WebDriver answers a successful click with null; an error comes back as an object.
    ASSERT_TRUE(answer.is_null()) << "click " << css << ": " << answer.dump();
  }
  // One input sequence of the keyboard (and, when given, the pointer) performed together.
  void perform(const Json& keys, const Json& pointer = Json()) {
    // WebDriver plays the sources in step: the first action of each together, then the second of
    // each, and so on. A device that must act later than the other needs pauses in front.
    Json sources = Json::array({{{"type", "key"}, {"id", "keyboard"}, {"actions", keys}}});
    if (!pointer.is_null())
      sources.push_back({{"type", "pointer"}, {"id", "mouse"}, {"parameters", {{"pointerType", "mouse"}}}, {"actions", pointer}});
    shared->app->wd->call("POST", "/actions", {{"actions", sources}});
    // Releases whatever is still held down, so no modifier or button carries over into the next
    // sequence.
    shared->app->wd->call("DELETE", "/actions");
  }
  void press(const std::string& key) { perform(Json::array({key_down(key), key_up(key)})); }
  // Shift goes down before Tab and comes up after it, so the page sees the Tab with shift set.
  void press_shift_tab() { perform(Json::array({key_down(kShift), key_down(kTab), key_up(kTab), key_up(kShift)})); }
  std::string focused() {
    // The name a test has attached wins, then the label, then the text; the class name is left for
    // an element that has none of these. An empty string counts as missing, because || passes over
    // it.
    const auto got = run(
        "const a = document.activeElement; if (!a) return '';"
        "return a.getAttribute('data-probe-name') || a.getAttribute('aria-label') || a.textContent.trim() || a.className;");
    return got.is_string() ? got.get<std::string>() : got.dump();
  }

  void open_agents_screen() {
    // The navigation is needed only when another screen is showing; a second call on the agents
    // screen goes straight on to the wait for its rows.
    if (run("return document.querySelector('.agents-screen') !== null;") != Json(true)) {
      ASSERT_TRUE(wait_for("return [...document.querySelectorAll('.kavo-hub-sidebar .concept-nav-item')]"
                           ".some((b) => b.textContent.trim() === 'Agents');"))
          << page_text();
      run("[...document.querySelectorAll('.kavo-hub-sidebar .concept-nav-item')].find((b) => b.textContent.trim() === 'Agents').click();");
    }
    // The screen can be there before its list is; the row of a known agent shows that the list has
    // arrived.
    ASSERT_TRUE(wait_for("return document.querySelector('.agents-rail-row[data-agent-id=\"agent-scout\"]') !== null;"))
        << page_text();
    // What the frame shows from here on, for a failure's message.
    run("window.__agentsScreens = [document.querySelector('.kavo-hub-app')?.dataset.screen];"
        "new MutationObserver(() => window.__agentsScreens.push(document.querySelector('.kavo-hub-app')?.dataset.screen))"
        ".observe(document.querySelector('.kavo-hub-app'), {attributes: true, attributeFilter: ['data-screen']});"
        "window.__agentsKeys = [];"
        "document.addEventListener('keydown', (e) => window.__agentsKeys.push([e.key, e.code, e.keyCode, e.shiftKey, e.defaultPrevented]), true);");
  }

  // Returns once the loadout pane carries the new id, so what follows cannot act on the pane of
  // the agent selected before. While there is no pane, the ?. gives undefined and the wait goes
  // on.
  void select(const std::string& agent_id) {
    click(".agents-rail-row[data-agent-id=\"" + agent_id + "\"] .agents-rail-row__select");
    ASSERT_TRUE(wait_for("return document.querySelector('.agents-loadout-pane')?.dataset.agentId === " + js(agent_id) + ";"))
        << "screens: " << run("return window.__agentsScreens;").dump();
  }

  // The agents requests the backend logged, from `from` on.
  std::vector<Json> agents_log(std::size_t from = 0) {
    // A caller takes agents_log().size() before it acts and passes it as `from` afterwards: with 7
    // entries noted, the result starts at index 7, the first request after the note. A `from` at
    // or beyond the end gives an empty list.
    std::vector<Json> out;
    const auto got = http(shared->port, "GET", "/__control/agents", nullptr, 10s);
    if (!got || !got->body.is_array()) return out;
    for (std::size_t i = from; i < got->body.size(); ++i) out.push_back(got->body[i]);
    return out;
  }
  std::vector<Json> patches(std::size_t from) {
    std::vector<Json> out;
    for (auto& e : agents_log(from))
      if (e.value("method", std::string()) == "PATCH") out.push_back(e);
    return out;
  }

  static Shared* shared;
};

AgentsSignedInXvfb::Shared* AgentsSignedInXvfb::shared = nullptr;

TEST_F(AgentsSignedInXvfb, CreatingFromATemplatePutsTheNewAgentFirstAndSelectsIt) {
  click(".agents-create-btn");
  ASSERT_TRUE(wait_for("return document.querySelector('.agents-create-dialog [data-preset-id=\"preset-coach\"]') !== null;"))
      << page_text();
  click(".agents-create-dialog [data-preset-id=\"preset-coach\"]");
  EXPECT_EQ(run("return document.querySelector('#agents-create-name').value;"), Json("Raid Coach"));
  // A name typed over the template's.
  const auto name = element("#agents-create-name");
  // Sending text to an element adds to what it holds, so the template's name has to be cleared
  // first.
  shared->app->wd->call("POST", "/element/" + name + "/clear");
  shared->app->wd->call("POST", "/element/" + name + "/value", {{"text", "Aardvark Coach"}});
  const auto from = agents_log().size();
  click(".agents-create-submit");
  ASSERT_TRUE(wait_for("return document.querySelector('.agents-create-dialog') === null;")) << page_text();

  // Read once without polling: the closed dialog is taken as the sign that the request is already
  // in the log.
  const auto created = agents_log(from);
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0]["method"], Json("POST"));
  EXPECT_EQ(created[0]["body"]["name"], Json("Aardvark Coach"));
  // Nobody typed an alias, so this one can only come from the template.
  EXPECT_EQ(created[0]["body"]["aliases"], Json::array({"coach"}));
  // Json() is null: the agent belongs to no game, which puts it in the universal group checked
  // below.
  EXPECT_EQ(created[0]["body"]["gameId"], Json());
  // First of the universal group (the rail sorts each group by name), selected, and in the editor.
  EXPECT_EQ(run("const rows = [...document.querySelectorAll('.agents-rail-row')].map((r) => r.querySelector('.agents-rail-row__name').textContent);"
                "return rows[rows.indexOf('Zozo') + 1];"),
            Json("Aardvark Coach"));
  EXPECT_EQ(run("return document.querySelector('.agents-rail-row.is-selected .agents-rail-row__name').textContent;"), Json("Aardvark Coach"));
  EXPECT_EQ(run("return document.querySelector('#agents-identity-name').value;"), Json("Aardvark Coach"));
}

TEST_F(AgentsSignedInXvfb, ANameAndAnAliasTypedWithinTheDelayGiveOnePatchWithBoth) {
  select("agent-scout");
  const auto from = agents_log().size();
  // The page's own input events in one turn: keys sent through the driver may arrive more than
  // the delay apart on a loaded machine, which would rightly save twice.
  run("const name = document.querySelector('#agents-identity-name');"
      "name.value = 'Scout Prime'; name.dispatchEvent(new InputEvent('input', {bubbles: true}));"
      "document.querySelector('.agents-alias-editor__add').click();"
      "const alias = document.querySelector('.agents-alias-editor__input');"
      "alias.value = 'Prime'; alias.dispatchEvent(new InputEvent('input', {bubbles: true}));"
      "alias.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', bubbles: true}));");

  std::vector<Json> got;
  // Waits for the patch that carries the aliases, not for the first patch, since a name saved
  // alone could come before it.
  ASSERT_TRUE(wait_until([&] {
    got = patches(from);
    for (const auto& p : got)
      if (p["body"].contains("aliases")) return true;
    return false;
  }, 20s)) << page_text();
  // A name saved separately would appear here as a second patch.
  ASSERT_EQ(got.size(), 1u) << Json(got).dump();
  EXPECT_EQ(got[0]["id"], Json("agent-scout"));
  // The alias list is sent whole: the existing scout stays, and the typed Prime arrives in lower
  // case. The comparison covers the entire body, so any further field would fail it.
  EXPECT_EQ(got[0]["body"], (Json{{"name", "Scout Prime"}, {"aliases", Json::array({"scout", "prime"})}}));
}

TEST_F(AgentsSignedInXvfb, SwitchingAgentsWhileTypingNeverWritesTheNameOntoTheOtherAgent) {
  select("agent-raid");
  const auto from = agents_log().size();
  click("#agents-identity-name");
  // Looked up before the typing, so that no call to the driver comes between the last key and the
  // press on the row.
  const auto other = element(".agents-rail-row[data-agent-id=\"agent-scout\"] .agents-rail-row__select");
  ASSERT_FALSE(other.empty());
  // Typing on one agent and, in the same breath, a press on another one's row.
  Json keys = Json::array({key_down(kControl), key_down("a"), key_up("a"), key_up(kControl)});
  // Ctrl+A has selected the old name, so the first letter replaces it and the field ends up
  // holding just this text.
  type_into(keys, "Warlord");
  Json pointer = Json::array();
  // One pause for each key action holds the pointer back until the typing is done. Ctrl+A takes 4
  // actions and the 7 letters take 14, so the pointer waits 18 ticks and then moves, presses and
  // releases on ticks 19 to 21.
  for (std::size_t i = 0; i < keys.size(); ++i) pointer.push_back(pause());
  Json origin = {{kElementKey, other}};
  // With an element as origin the offsets count from its centre, so 0, 0 aims at the middle of the
  // row's button.
  pointer.push_back({{"type", "pointerMove"}, {"origin", origin}, {"x", 0}, {"y", 0}});
  pointer.push_back({{"type", "pointerDown"}, {"button", 0}});
  pointer.push_back({{"type", "pointerUp"}, {"button", 0}});
  // Three pauses give the keyboard as many ticks as the pointer: 21 each.
  for (int i = 0; i < 3; ++i) keys.push_back(pause());
  perform(keys, pointer);
  ASSERT_TRUE(wait_for("return document.querySelector('.agents-loadout-pane')?.dataset.agentId === 'agent-scout';")) << page_text();
  // The field now belongs to the second agent and must not have kept the first one's text.
  EXPECT_NE(run("return document.querySelector('#agents-identity-name').value;"), Json("Warlord"));

  // What is typed on the second agent now is saved after anything left pending would have been.
  click("#agents-identity-name");
  Json more = Json::array({key_down(kControl), key_down("a"), key_up("a"), key_up(kControl)});
  type_into(more, "Ranger");
  perform(more);
  std::vector<Json> got;
  // Ends only at a patch that gives the second agent the complete new name, so `got` then holds
  // every save logged up to that one.
  ASSERT_TRUE(wait_until([&] {
    got = patches(from);
    for (const auto& p : got)
      if (p["id"] == Json("agent-scout") && p["body"] == Json{{"name", "Ranger"}}) return true;
    return false;
  }, 20s)) << page_text();
  // On a loaded machine keys may come more than the delay apart: then a name is saved on its way,
  // but always for the agent it was typed on.
  const std::string warlord = "Warlord", ranger = "Ranger";
  // Keeps the latest save of the first agent, so that the last of several partial ones is compared
  // in the end.
  std::optional<Json> last_raid;
  for (const auto& p : got) {
    ASSERT_TRUE(p["body"].contains("name")) << p.dump();
    const auto name = p["body"]["name"].get<std::string>();
    if (p["id"] == Json("agent-raid")) {
      // rfind from position 0 is 0 only when the typed name begins with the saved one: War passes
      // for Warlord, Ran does not.
      EXPECT_EQ(warlord.rfind(name, 0), 0u) << p.dump();
      last_raid = p;
    } else {
      EXPECT_EQ(p["id"], Json("agent-scout")) << p.dump();
      EXPECT_EQ(ranger.rfind(name, 0), 0u) << "typed for the other agent: " << p.dump();
      // The log is in order, so a save of the second agent found before any of the first means
      // that the switch went ahead without saving.
      EXPECT_TRUE(last_raid.has_value()) << "the first agent's name was not saved before the switch";
    }
  }
  ASSERT_TRUE(last_raid.has_value()) << Json(got).dump();
  // Partial names are allowed on the way, but the last save must hold the complete one and nothing
  // else.
  EXPECT_EQ((*last_raid)["body"], (Json{{"name", "Warlord"}}));
}

TEST_F(AgentsSignedInXvfb, EquippingAUniversalAgentDuringAGameSessionStartsAUniversalSessionWithTheAgentAndItsVoice) {
  select("agent-scout");
  // A voice for the agent: provider and id travel, speed 1 does not.
  ASSERT_TRUE(wait_for("return document.querySelector('.agents-voice-card[data-voice-id=\"amber\"]') !== null;")) << page_text();
  const auto from = agents_log().size();
  click(".agents-voice-card[data-voice-id=\"amber\"] .agents-voice-card__choose");
  ASSERT_TRUE(wait_until([&] { return !patches(from).empty(); }, 20s));
  // The saved agent does carry speed 1; it is the session config, checked at the end, that leaves
  // it out.
  EXPECT_EQ(patches(from)[0]["body"], (Json{{"voiceProvider", "fake-tts"}, {"voiceId", "amber-v1"}, {"voiceSpeed", 1}}));
  // Its preview fetches the sample and plays it through the page.
  click(".agents-voice-card[data-voice-id=\"amber\"] .agents-voice-card__preview");
  // The backend's general request log is polled here, because the sample is not one of the agents
  // requests.
  EXPECT_TRUE(wait_until([&] {
    const auto got = http(shared->port, "GET", "/__control/requests", nullptr, 10s);
    if (!got || !got->body.is_array()) return false;
    for (const auto& r : got->body)
      if (r.value("path", std::string()) == "/api/voice-catalog/amber/sample") return true;
    return false;
  }, 20s));
  EXPECT_TRUE(wait_for("return document.querySelector('.agents-voice-card[data-voice-id=\"amber\"] .agents-voice-card__preview')"
                       ".getAttribute('aria-label') !== 'Loading preview for Amber';"));

  // A game's chat, as the user opens one: found from Home, then its card's chat button.
  run("[...document.querySelectorAll('.kavo-hub-sidebar .concept-nav-item')].find((b) => b.textContent.trim() === 'Home').click();");
  ASSERT_TRUE(wait_for("return document.querySelector('#games-search-input') !== null;")) << page_text();
  const auto search = element("#games-search-input");
  shared->app->wd->call("POST", "/element/" + search + "/click");
  shared->app->wd->call("POST", "/element/" + search + "/value", {{"text", "Portal 2"}});
  ASSERT_TRUE(wait_for("return document.querySelector('[data-result=\"portal-2\"] button') !== null;", 15s)) << page_text();
  click("[data-result=\"portal-2\"] button");
  ASSERT_TRUE(wait_for("return document.querySelector('[data-game-card=\"portal-2\"] .home-card__actions button') !== null;", 15s));
  click("[data-game-card=\"portal-2\"] .home-card__actions button");
  ASSERT_TRUE(wait_for("return document.querySelector('[data-testid=\"workspace-view\"]') !== null;")) << page_text();
  // Gives the stored session's id only when that session belongs to the chosen game, and null
  // otherwise, which the next assertion reports.
  const auto game_session = run("const a = JSON.parse(localStorage.getItem('kavo.active_session.v1') || '{}');"
                                "return a.gameId === 'portal-2' ? a.sessionId : null;");
  ASSERT_TRUE(game_session.is_string()) << game_session.dump();
  // The game's announcement must be in before the count below is taken. Arriving later, it would
  // raise the count and pass for the session that equipping starts.
  ASSERT_TRUE(wait_until([&] {
    const auto starts = session_starts(shared->port);
    return !starts.empty() && starts.back()["session_id"] == game_session;
  }, 20s)) << "the game session was not announced";
  const auto before = session_starts(shared->port).size();

  // Back from the chat to the hub, then to the agents screen.
  click(".kavo-ws-left__back");
  // The chat has replaced the agents screen, so it has to be opened again before a row can be
  // selected.
  open_agents_screen();
  select("agent-scout");
  click(".agents-equip-btn");
  ASSERT_TRUE(wait_for("return document.querySelector('.agents-live').textContent.includes('is now your active agent');"))
      << page_text();
  std::vector<Json> starts;
  // The page's message and the frame travel separately, so the backend's log is polled for a start
  // beyond those already counted.
  ASSERT_TRUE(wait_until([&] {
    starts = session_starts(shared->port);
    return starts.size() > before;
  }, 20s));
  const auto& frame = starts.back();
  const auto& config = frame["session_config"];
  // Equipping must open a session of its own instead of changing the agent within the game's.
  EXPECT_NE(frame["session_id"], game_session);
  EXPECT_EQ(config["session_id"], frame["session_id"]);
  // Null, although a game's session was active just before: a universal agent brings its session
  // out of the game.
  EXPECT_EQ(config["game_id"], Json());
  EXPECT_EQ(config["agent_id"], Json("agent-scout"));
  // Only the type is checked, because other tests of this suite rename the same agent.
  EXPECT_TRUE(config["agent_name"].is_string());
  EXPECT_EQ(config["knowledge_profile_id"], Json("universal:default"));
  EXPECT_EQ(config["enabled_knowledge_sources"], Json::array());
  EXPECT_EQ(config["voice_provider"], Json("fake-tts"));
  EXPECT_EQ(config["voice_id"], Json("amber-v1"));
  EXPECT_FALSE(config.contains("voice_speed")) << config.dump();
  EXPECT_EQ(config["persona_mode"], Json("Tactical"));
  EXPECT_TRUE(config.contains("agent_persona_style_md"));
  EXPECT_EQ(run("return document.querySelector('.agents-equipped-badge') !== null;"), Json(true));
}

TEST_F(AgentsSignedInXvfb, DialogsKeepTabInsideCloseOnEscapeAndGiveTheFocusBack) {
  // The create dialog, opened from the keyboard.
  run("document.querySelector('.agents-create-btn').setAttribute('data-probe-name', 'create-opener');"
      "document.querySelector('.agents-create-btn').focus();");
  ASSERT_EQ(focused(), "create-opener");
  // Opened by key and not by a click, so the focus is known to be on the opener when the dialog
  // takes it.
  press(kEnter);
  ASSERT_TRUE(wait_for("return document.querySelector('.agents-create-dialog') !== null;"));
  ASSERT_TRUE(wait_for("return document.querySelector('.agents-create-dialog [data-preset-id]') !== null;"));
  // The focus starts on the dialog itself, not on a control, so the first Tab leads to Close.
  EXPECT_TRUE(wait_for("return document.activeElement === document.querySelector('.agents-create-dialog');"));
  press(kTab);
  EXPECT_EQ(focused(), "Close");
  press_shift_tab();  // wraps to the last enabled control: Create is disabled without a template
  EXPECT_EQ(focused(), "Cancel");
  press(kTab);
  EXPECT_EQ(focused(), "Close");
  press(kEscape);
  EXPECT_TRUE(wait_for("return document.querySelector('.agents-create-dialog') === null;"));
  // The probe name sits on the element, so this proves that the focus is back on the very button
  // that opened the dialog.
  EXPECT_EQ(focused(), "create-opener");

  // The delete dialog through the overflow menu, all by keys.
  const std::string menu_button = ".agents-rail-row[data-agent-id=\"agent-raid\"] .agents-rail-row-menu";
  // The selector contains double quotes, so it goes through js() to become a valid literal.
  run("document.querySelector(" + js(menu_button) + ").setAttribute('data-probe-name', 'menu-opener');"
      "document.querySelector(" + js(menu_button) + ").focus();");
  press(kEnter);
  ASSERT_TRUE(wait_for("return document.querySelector('.agents-overflow-menu') !== null;"));
  EXPECT_EQ(focused(), "Duplicate");
  press(kDown);
  EXPECT_EQ(focused(), "Delete");
  press(kEnter);
  ASSERT_TRUE(wait_for("return document.querySelector('.agents-delete-dialog') !== null;"));
  // The focus starts on the harmless choice, so an Enter too many cancels instead of deleting.
  EXPECT_EQ(focused(), "Cancel");
  press(kTab);
  EXPECT_EQ(focused(), "Delete");
  // The two buttons are the whole tab order: Tab from Delete wraps to Cancel, and Shift+Tab from
  // Cancel wraps back to Delete.
  press(kTab);
  EXPECT_EQ(focused(), "Cancel");
  press_shift_tab();
  EXPECT_EQ(focused(), "Delete") << run("return window.__agentsKeys;").dump();
  press(kEscape);
  EXPECT_TRUE(wait_for("return document.querySelector('.agents-delete-dialog') === null;"));
  EXPECT_EQ(focused(), "menu-opener");
  // Escape was pressed with the focus on Delete; the row still being there shows that it closed
  // the dialog without confirming.
  EXPECT_EQ(run("return document.querySelector('.agents-rail-row[data-agent-id=\"agent-raid\"]') !== null;"), Json(true));
}

TEST_F(AgentsSignedInXvfb, TheCompanionGuideSavesTheTemplateAndTheContractUnderTheirNamesWhereTheDialogSays) {
  select("agent-scout");
  run("[...document.querySelectorAll('.agents-loadout-pane [role=\"tab\"]')].find((b) => b.textContent.trim() === 'Shell').click();");
  // Returns a script expression, not an element, so the same text serves the wait (with !! in
  // front, as find gives undefined when nothing matches) and the click.
  const auto button = [](const std::string& text) {
    return "[...document.querySelectorAll('.agents-companion-guide button')].find((b) => b.textContent.trim() === " + js(text) + ")";
  };
  ASSERT_TRUE(wait_for("return !!" + button("Download Lottie template") + ";")) << page_text();
  // The dialog's answer: a folder, as when the user keeps the offered name there.
  const auto folder = shared->files.path() / "Downloads";
  fs::create_directories(folder);
  // Stays in place for both downloads, so the two files land in the same folder under the names
  // the page offers.
  write_bytes(shared->picks(), folder.string());
  const auto saved = [&](const char* name) {
    std::string bytes;
    // The file appears some time after the click, so it is read again until it has content. The
    // result of the wait is not needed: after a timeout the bytes are still empty and the caller's
    // check fails on them.
    wait_until([&] { return !(bytes = read_bytes(folder / name)).empty(); }, 30s);
    return bytes;
  };

  run(button("Download Lottie template") + ".click();");
  const auto template_text = saved("kavo-mate-template.json");
  ASSERT_FALSE(template_text.empty()) << "no template in " << folder;
  // With exceptions off, text that is not JSON gives a discarded value; the check for an object
  // then fails and prints the text.
  const auto doc = Json::parse(template_text, nullptr, false);
  ASSERT_TRUE(doc.is_object()) << template_text;
  EXPECT_EQ(doc.value("nm", std::string()), "Kavo Companion Template");
  EXPECT_EQ(doc.value("v", std::string()), "5.9.6");
  EXPECT_EQ(doc.value("op", 0), 180);
  std::vector<std::string> markers;
  for (const auto& m : doc["markers"]) markers.push_back(m.value("cm", std::string()));
  // The vectors are compared whole, so a missing, extra or reordered marker fails.
  EXPECT_EQ(markers, (std::vector<std::string>{"idle", "listening", "thinking", "speaking", "muted", "error"}));

  run(button("Download contract") + ".click();");
  const auto contract = saved("kavo-character-contract.md");
  EXPECT_TRUE(contract.starts_with("# Kavo Character Contract v1\n")) << contract;
  EXPECT_NE(contract.find("A state machine named exactly `Kavo`."), std::string::npos) << contract;
  // Takes the answer away again, so a later save dialog does not get this folder.
  write_bytes(shared->picks(), "");
}

}  // namespace
