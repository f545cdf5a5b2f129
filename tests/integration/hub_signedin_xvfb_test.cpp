// The hub frame of the real program under Xvfb, signed in against the fake backend
// (web/test-backend/server.mjs, which outlives the program so that a restart meets the same
// account): the sessions another machine made appear, their menu answers real keys and its
// changes reach the backend, a failed delete stays deleted across a restart, as does the
// sidebar width, a push-to-talk press opens the workspace and an expired profile signs out.
// Screenshots of the hub in both skins are kept under Testing/artefacts/ of the build folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "kavo_build_settings.hpp"
#include "support/fake_backend.hpp"
#include "support/signed_in.hpp"
#include "xvfb_support.hpp"

// After the project's headers: Xlib defines Status and other plain names as macros.
#include "support/xkb_keys.hpp"
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef Status

namespace {

using namespace kavo::test;
namespace settings = kavo::build_settings;

constexpr auto kHub = "kavo://localhost/index.html?mode=hub";
constexpr auto kUser = "user_test_1";

// WebDriver's codes of the keys the menus answer (private-use code points, UTF-8).
std::string key_code(char32_t cp) {
  return {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
          static_cast<char>(0x80 | (cp & 0x3F))};
}
const std::string kEnter = key_code(0xE007);
const std::string kEscape = key_code(0xE00C);
const std::string kEnd = key_code(0xE010);
const std::string kHome = key_code(0xE011);
const std::string kLeft = key_code(0xE012);
const std::string kUp = key_code(0xE013);
const std::string kDown = key_code(0xE015);

// XTest input into the display: keys, and the pointer too.
class Input : public XTestKeys {
public:
  using XTestKeys::XTestKeys;
  void move(int x, int y) {
    XTestFakeMotionEvent(display(), -1, x, y, CurrentTime);
    XSync(display(), False);
  }
  void button(unsigned int which, bool down) {
    XTestFakeButtonEvent(display(), which, down ? True : False, CurrentTime);
    XSync(display(), False);
  }
};

class HubSignedInXvfb : public FakeBackendXvfbTest {
protected:
  // Starts the program signed out and waits for the hub's sign-in screen.
  void start_program() {
    stop_program();
    ASSERT_TRUE(forget_sign_ins(port));
    vars = opener.vars();
    app.emplace();
    ASSERT_EQ(start_on_hub(*app, x.display, home, vars), "");
    ASSERT_TRUE(wait_for_page(kSignInShown)) << page_text();
  }

  // Signs in from the sign-in screen with a fresh one-time ticket, through the deep link back.
  void sign_in() {
    ASSERT_TRUE(app->wd->find_page(kHub).has_value());
    const auto env = program_env(home, x.display, vars);
    ASSERT_EQ(sign_in_from_screen(*app->wd, opener, port, "ticket-hub-" + std::to_string(++tickets), kUser, env), "");
  }

  // Signs in and waits until the hub shows the backend's sessions.
  void sign_in_to_hub() {
    const auto lists_before = requests("GET").size();
    sign_in();
    ASSERT_TRUE(wait_for_page("return document.querySelector('.kavo-hub-app') !== null;", 60s)) << page_text();
    ASSERT_TRUE(wait_until([&] { return requests("GET").size() > lists_before; }, 60s))
        << "the hub did not fetch the session list";
  }

  // What the backend's session routes were asked, of one method, with the status of each answer.
  std::vector<Json> requests(const std::string& method) {
    std::vector<Json> out;
    const auto a = http(port, "GET", "/__control/sessions", nullptr);
    if (!a || a->status != 200) return out;
    for (const auto& r : a->body)
      if (r.value("method", std::string()) == method) out.push_back(r);
    return out;
  }

  void force(const std::string& route, const std::string& method, int status) {
    const Json body{{"method", method}, {"status", status}};
    const auto a = http(port, "POST", route, &body);
    ASSERT_TRUE(a && a->status == 200) << route;
  }

  // The values of `key` the client-state PUTs carried, oldest first.
  std::vector<Json> pushed_values(const std::string& key) {
    std::vector<Json> out;
    const auto a = http(port, "GET", "/__control/client-state", nullptr);
    if (!a || a->status != 200) return out;
    for (const auto& r : a->body["requests"]) {
      if (r.value("method", std::string()) != "PUT") continue;
      for (const auto& e : r["body"]["entries"])
        if (e.value("key", std::string()) == key) out.push_back(e["value"]);
    }
    return out;
  }

  std::string row(const std::string& session) { return "[data-session-id=\"" + session + "\"]"; }

  // A right click on the element with the X server's own mouse (WebDriver's right button
  // comes up as the left one, which clicks). The pointer is moved until the page sees it
  // over the element, whatever the window's offset on the screen.
  void context_click(const std::string& css) {
    Input mouse(x.display);
    ASSERT_TRUE(mouse.ok());
    // After a restart the splash may still lie over the hub for a moment.
    ASSERT_TRUE(wait_for_page("return document.querySelector('.kavo-splash-stage') === null;")) << "the splash stayed";
    run("if (!window.__hubTestPointer) { window.__hubTestPointer = {x: -1, y: -1, over: null};"
        " document.addEventListener('mousemove', (e) => { window.__hubTestPointer = {x: e.clientX, y: e.clientY, over: e.target}; }, true); }");
    const std::string where = "const r = document.querySelector(" + Json(css).dump() + ").getBoundingClientRect();"
                              "return [Math.round(r.left + Math.min(40, r.width / 2)), Math.round(r.top + r.height / 2), screenX, screenY];";
    const std::string over = "const p = window.__hubTestPointer; return !!p.over && !!p.over.closest && p.over.closest(" +
                             Json(css).dump() + ") !== null;";
    // The offset of the page on the screen, learnt from where the page sees the pointer.
    int offset_x = 0, offset_y = 0;
    Json aim;
    bool there = false;
    for (int attempt = 0; attempt < 8 && !there; ++attempt) {
      aim = run(where);  // again each time: the list may move the row
      ASSERT_TRUE(aim.is_array() && aim.size() == 4) << "no " << css << ": " << aim.dump();
      const int want_x = aim[0].get<int>(), want_y = aim[1].get<int>();
      const int at_x = aim[2].get<int>() + want_x + offset_x, at_y = aim[3].get<int>() + want_y + offset_y;
      run("window.__hubTestPointer.x = -1;");
      mouse.move(at_x + 1, at_y);
      mouse.move(at_x, at_y);
      wait_until([&] { return run("return window.__hubTestPointer.x;") != Json(-1); }, 2s);
      there = run(over) == Json(true);
      if (there) break;
      const auto seen = run("return [window.__hubTestPointer.x, window.__hubTestPointer.y];");
      if (!seen.is_array() || seen[0] == Json(-1)) continue;
      offset_x += want_x - seen[0].get<int>();
      offset_y += want_y - seen[1].get<int>();
    }
    ASSERT_TRUE(there) << "the pointer never got over " << css << " (offset " << offset_x << "," << offset_y << ", aiming "
                       << aim.dump() << "), the page saw it at "
                       << run("const p = window.__hubTestPointer; return [p.x, p.y, p.over ? p.over.outerHTML.slice(0, 120) : null];").dump();
    mouse.button(3, true);
    mouse.button(3, false);
  }

  // Presses and lets go of each key in turn; a plain character types itself.
  void press(const std::vector<std::string>& keys) {
    app->wd->press_keys(keys);
  }

  void type(const std::string& text) {
    std::vector<std::string> keys;
    for (char c : text) keys.emplace_back(1, c);
    press(keys);
  }

  Json focused_text() { return run("return document.activeElement ? document.activeElement.textContent : null;"); }
  bool menu_open() { return run("return document.querySelector('[role=\"menu\"]') !== null;") == Json(true); }

  // A screenshot of the hub window, kept as a test artefact; its bytes.
  std::string screenshot(const std::string& name) { return save_screenshot(*app->wd, name); }

  static constexpr auto kSignInShown = kSignInScreenShown;

  Environment home;
};

TEST_F(HubSignedInXvfb, AnExpiredProfileShowsTheExpiredNoticeThenTheSignInScreen) {
  start_program();
  force("/__control/client-state/force", "GET /api/me", 401);
  sign_in();
  ASSERT_TRUE(wait_for_page(
      "const n = document.querySelector('.kavo-hub-notices');"
      "return !!n && n.textContent.includes('Your sign-in expired. Please sign in again.');",
      60s))
      << page_text();
  EXPECT_TRUE(wait_for_page(kSignInShown)) << page_text();
  EXPECT_EQ(run("return document.querySelector('.kavo-hub-app');"), Json(nullptr));
}

TEST_F(HubSignedInXvfb, SessionsFromAnotherMachineAnswerRealKeysAndTheirChangesReachTheBackend) {
  start_program();
  sign_in_to_hub();
  ASSERT_TRUE(wait_for_page("return document.querySelector('" + row("seed-session-2") + "') !== null;")) << page_text();
  EXPECT_EQ(run("return [...document.querySelectorAll('[data-testid=\"universal-sessions\"] [data-session-id^=\"seed-\"]')]"
                ".map((r) => r.getAttribute('data-session-id'));"),
            Json::array({"seed-session-1", "seed-session-2"}));
  // Archived on the other machine and never opened here: not listed.
  EXPECT_EQ(run("return document.querySelector('" + row("seed-session-3") + "');"), Json(nullptr));
  EXPECT_EQ(run("return document.querySelector('.kavo-hub-app').getAttribute('data-screen');"), Json("home"));

  // The hub in both skins.
  const auto old_skin = screenshot("hub_old.png");
  run("document.documentElement.setAttribute('data-skin', 'kavo');");
  ASSERT_EQ(app->wd->run_async("requestAnimationFrame(() => requestAnimationFrame(() => done(true)));"), Json(true));
  const auto kavo_skin = screenshot("hub_kavo.png");
  run("document.documentElement.setAttribute('data-skin', 'old');");
  ASSERT_GT(old_skin.size(), 1000u);
  EXPECT_EQ(old_skin.substr(1, 3), "PNG");
  EXPECT_NE(old_skin, kavo_skin) << "the skins look the same";

  // The menu: the first item has the focus, the arrows wrap, Home and End go to the ends,
  // Escape closes it and gives the row its focus back.
  context_click(row("seed-session-1"));
  ASSERT_TRUE(wait_until([&] { return focused_text() == Json("Pin chat"); }, 10s)) << focused_text().dump();
  press({kUp});
  EXPECT_EQ(focused_text(), Json("Delete chat"));
  press({kDown});
  EXPECT_EQ(focused_text(), Json("Pin chat"));
  press({kEnd});
  EXPECT_EQ(focused_text(), Json("Delete chat"));
  press({kHome});
  EXPECT_EQ(focused_text(), Json("Pin chat"));
  press({kDown});
  EXPECT_EQ(focused_text(), Json("Rename chat"));
  press({kEscape});
  EXPECT_FALSE(menu_open());
  EXPECT_TRUE(wait_for_page("return document.activeElement.getAttribute('data-session-id') === 'seed-session-1';", 5s))
      << run("return document.activeElement.outerHTML.slice(0, 200);").dump();

  // Rename and pin from the menu, by keys.
  context_click(row("seed-session-1"));
  ASSERT_TRUE(wait_until([&] { return focused_text() == Json("Pin chat"); }, 10s));
  press({kDown, kEnter});
  ASSERT_TRUE(wait_for_page("return document.activeElement === document.querySelector('.concept-rename-popover input');"))
      << "the rename popover did not take the focus";
  type("Raid notes");
  press({kEnter});
  ASSERT_TRUE(wait_for_page("return document.querySelector('.concept-rename-popover') === null;"));
  context_click(row("seed-session-1"));
  ASSERT_TRUE(wait_until([&] { return focused_text() == Json("Pin chat"); }, 10s));
  press({kEnter});
  EXPECT_TRUE(wait_for_page("return document.querySelector('" + row("seed-session-1") + "').getAttribute('data-pinned') === 'true';"));

  // Archive by keys: its PATCH reaches the backend.
  context_click(row("seed-session-2"));
  ASSERT_TRUE(wait_until([&] { return focused_text() == Json("Pin chat"); }, 10s));
  press({kDown, kDown, kDown});
  ASSERT_EQ(focused_text(), Json("Archive chat"));
  press({kEnter});
  const auto archived = [&] {
    for (const auto& r : requests("PATCH"))
      if (r.value("id", std::string()) == "seed-session-2" && r.value("body", Json()) == Json{{"archived", true}} &&
          r.value("status", 0) == 200)
        return true;
    return false;
  };
  EXPECT_TRUE(wait_until(archived, 30s)) << Json(requests("PATCH")).dump();
  EXPECT_EQ(run("return document.querySelector('.kavo-hub-sidebar__archived .kavo-hub-sidebar__count').textContent;"),
            Json("1"));

  // Rename and pin ride on the client-state PUT of the known sessions.
  const auto renamed_and_pinned = [&] {
    for (const auto& list : pushed_values("kavo.known_sessions.v1")) {
      if (!list.is_array()) continue;
      for (const auto& s : list)
        if (s.is_object() && s.value("sessionId", std::string()) == "seed-session-1" &&
            s.value("renamedTitle", std::string()) == "Raid notes" && s.value("pinned", false))
          return true;
    }
    return false;
  };
  EXPECT_TRUE(wait_until(renamed_and_pinned, 60s)) << "no PUT carried the renamed, pinned session";

  // Push-to-talk on Home opens the workspace. The hub listens for the hotkey a moment after it
  // stands: a press it missed is let go and made again.
  ASSERT_TRUE(wait_for_page("return document.querySelector('.kavo-hub-app').getAttribute('data-screen') === 'home';"));
  Input keyboard(x.display);
  ASSERT_TRUE(keyboard.ok());
  const std::string in_workspace =
      "return document.querySelector('.kavo-hub-app').getAttribute('data-screen') === 'workspace';";
  bool opened = false;
  for (int attempt = 0; attempt < 5 && !opened; ++attempt) {
    keyboard.key(XK_Control_L, true);
    keyboard.key(XK_space, true);
    opened = wait_for_page(in_workspace, 5s);
    keyboard.key(XK_space, false);
    keyboard.key(XK_Control_L, false);
  }
  EXPECT_TRUE(opened) << "the press did not open the workspace";
}

TEST_F(HubSignedInXvfb, ADeleteAnswered500StaysDeletedAndTheSidebarKeepsItsWidthAcrossARestart) {
  start_program();
  sign_in_to_hub();
  ASSERT_TRUE(wait_for_page("return document.querySelector('" + row("seed-session-1") + "') !== null;")) << page_text();

  force("/__control/sessions/force", "DELETE", 500);
  context_click(row("seed-session-1"));
  ASSERT_TRUE(wait_until([&] { return focused_text() == Json("Pin chat"); }, 10s));
  press({kEnd, kEnter});
  ASSERT_EQ(focused_text(), Json("Cancel"));
  press({kDown, kEnter});
  ASSERT_TRUE(wait_for_page("return document.querySelector('" + row("seed-session-1") + "') === null;"));
  const auto deletes = [&](int status) {
    std::size_t n = 0;
    for (const auto& r : requests("DELETE"))
      n += r.value("id", std::string()) == "seed-session-1" && r.value("status", 0) == status;
    return n;
  };
  ASSERT_TRUE(wait_until([&] { return deletes(500) == 1; }, 30s)) << Json(requests("DELETE")).dump();

  // The sidebar one step narrower than its default, by a real key on its handle.
  run("document.querySelector('[role=\"separator\"][aria-label=\"Resize sidebar\"]').focus();");
  press({kLeft});
  ASSERT_EQ(run("return localStorage.getItem('kavo-sidebar-width');"), Json("240"));
  // Written after both: once this is on disk, so are they.
  run("localStorage.setItem('hub-test-written-last', '1');");
  ASSERT_TRUE(wait_until([&] { return on_disk(home.app_data() / "webview", "hub-test-written-last"); }, 30s))
      << "the page's storage never reached the disk";
  stop_program();

  start_program();
  const std::string ids = "return JSON.parse(localStorage.getItem('kavo.known_sessions.v1') || '[]').map((s) => s.sessionId);";
  const auto before_sign_in = run(ids);
  const auto pending = run("return localStorage.getItem('kavo.session_remote_pending.v1');");
  sign_in_to_hub();
  ASSERT_TRUE(wait_for_page("return document.querySelector('" + row("seed-session-2") + "') !== null;")) << page_text();
  EXPECT_EQ(run("return document.querySelector('" + row("seed-session-1") + "');"), Json(nullptr))
      << "the deleted session came back; stored before the sign-in: " << before_sign_in.dump() << " pending " << pending.dump()
      << " now " << run(ids).dump() << " pushed " << Json(pushed_values("kavo.known_sessions.v1")).dump().substr(0, 3000);
  // Sent again before the list was read, and confirmed this time.
  EXPECT_GE(deletes(200), 1u) << Json(requests("DELETE")).dump();
  // The synced copy of the list, which still held it, loses it too.
  const auto last_push_without_it = [&] {
    const auto pushed = pushed_values("kavo.known_sessions.v1");
    if (pushed.empty() || !pushed.back().is_array()) return false;
    for (const auto& s : pushed.back())
      if (s.is_object() && s.value("sessionId", std::string()) == "seed-session-1") return false;
    return true;
  };
  EXPECT_TRUE(wait_until(last_push_without_it, 60s)) << "the synced list still names the deleted session";
  EXPECT_EQ(run("return document.querySelector('.kavo-hub-sidebar').style.width;"), Json("240px"));
  EXPECT_EQ(run("return document.querySelector('[role=\"separator\"][aria-label=\"Resize sidebar\"]').getAttribute('aria-valuenow');"),
            Json("240"));
}

}  // namespace
