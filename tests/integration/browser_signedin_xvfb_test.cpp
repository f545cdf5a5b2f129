// The browser of the real program under Xvfb, signed in against the fake backend, whose pages
// the pane loads under a public-looking name (the test build's pane host routes): a typed
// address docks the pane window over its host area and the pane follows the hub; the agent's
// requests are answered once each (an ask at once, one terminal result after Open, nothing for a
// repeat), a page that redirects to a private address is hidden and audited, and an ask left
// unanswered over three turns is denied once. Everything goes through the workspace the
// sidebar's Kavo chat opens: its browser column, the chat's cards and composer, the "New
// session" button and the permissions foldout; the test build's browser handle only reads.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kavo_build_settings.hpp"
#include "support/fake_backend.hpp"
#include "support/signed_in.hpp"
#include "xvfb_support.hpp"

// After the project's headers: Xlib defines Status and other plain names as macros.
#include "support/x_windows.hpp"

namespace {

using namespace kavo::test;
namespace settings = kavo::build_settings;

constexpr auto kHub = "kavo://localhost/index.html?mode=hub";
constexpr auto kUser = "user_test_1";
constexpr auto kPages = "pages.kavomate-test.example";
constexpr int kInset = 3;  // the browser view keeps the pane this far from the host's sides
constexpr auto kElementKey = "element-6066-11e4-a52e-4f735466cecf";
constexpr auto kEnter = "\xEE\x80\x87";

std::string js(const std::string& text) { return Json(text).dump(); }

// One signed-in program for the whole suite: each test works in a session of its own.
class BrowserSignedInXvfb : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    if (settings::kAuthProvider != "test" || settings::kTestPaneHostMap.find(kPages) == std::string_view::npos) return;
    world = new World();
    world->error = world->start();
  }

  static void TearDownTestSuite() {
    delete world;
    world = nullptr;
  }

  void SetUp() override {
    if (settings::kAuthProvider != "test") GTEST_SKIP() << "this build signs in with the hosted service";
    if (!world) GTEST_SKIP() << "this build does not route " << kPages << " to the fake backend";
    ASSERT_EQ(world->error, "");
  }

  struct World {
    Child backend;
    Xvfb x;
    Environment home;
    StandInOpener opener;
    std::map<std::string, std::string> vars;
    std::optional<TargetedApp> app;
    std::optional<XWindows> xw;
    int port = 0;
    std::string error;

    ~World() {
      if (app) stop_app(*app);
    }

    Json run(const std::string& script) { return app->wd->run(script); }
    bool wait_for(const std::string& script, std::chrono::milliseconds timeout = 30s) {
      return wait_until([&] { return run(script) == Json(true); }, timeout);
    }

    // Empty when the hub is signed in, its control socket is open and the browser is mounted.
    std::string start() {
      if (auto st = start_fake_backend(backend, settings::kBackendBaseUrl, port); !st.empty()) return st;
      if (!x.start()) return "Xvfb did not start";
      xw.emplace(x.display);
      vars = opener.vars();
      app.emplace();
      if (auto st = start_on_hub(*app, x.display, home, vars); !st.empty()) return st;
      if (auto st = wait_for_sign_in_screen(*app->wd); !st.empty()) return st;
      // Sign in through the web login and the deep link back.
      const auto env = program_env(home, x.display, vars);
      if (auto st = sign_in_from_screen(*app->wd, opener, port, "ticket-browser-1", kUser, env); !st.empty()) return st;
      if (auto st = wait_for_signed_in_hub(*app->wd); !st.empty()) return st;
      if (!wait_until([&] { return !frames("session.start").empty(); }, 60s)) return "no control socket";
      if (!wait_for("return !!window.__KAVO_BROWSER_PROBE__ && !!window.__KAVO_STATE_PROBE__;"))
        return "the test build has no browser handle";
      if (!real_click(".kavo-hub-sidebar [aria-label=\"Open Kavo chat\"]")) return "no Kavo chat in the sidebar";
      if (!wait_for("return document.querySelector('[data-testid=\"workspace-view\"] [data-browser-address]') !== null;"))
        return "the workspace shows no browser";
      return {};
    }

    // A real click through WebDriver on the first element matching `css`, once it shows.
    bool real_click(const std::string& css) {
      if (!wait_for("return document.querySelector(" + js(css) + ") !== null;", 10s)) return false;
      const auto found = app->wd->call("POST", "/element", {{"using", "css selector"}, {"value", css}});
      if (!found.is_object() || !found.contains(kElementKey)) return false;
      // A layer that is still leaving (the splash, a notice) may take a click meant for the page.
      return wait_until(
          [&] {
            const auto answer = app->wd->call("POST", "/element/" + found[kElementKey].get<std::string>() + "/click");
            return answer.is_null() || !answer.contains("error");
          },
          5s);
    }

    std::string active_session() {
      const auto id = run("return window.__KAVO_STATE_PROBE__.activeSessionId();");
      return id.is_string() ? id.get<std::string>() : std::string();
    }

    // The control frames of one type the backend received, oldest first.
    std::vector<Json> frames(const std::string& type) {
      std::vector<Json> out;
      const auto got = fake_backend_received(port);
      if (!got) return out;
      for (const auto& f : (*got)["controlFrames"])
        if (f.value("type", std::string()) == type) out.push_back(f);
      return out;
    }

    // "status/reason" of each open result for one request, oldest first.
    std::vector<std::string> results(const std::string& request_id) {
      std::vector<std::string> out;
      for (const auto& f : frames("browser.open_result"))
        if (f.value("request_id", std::string()) == request_id)
          out.push_back(f.value("status", std::string()) + "/" + (f["reason"].is_string() ? f["reason"].get<std::string>() : ""));
      return out;
    }

    // Pushes a frame over the control socket; its request id.
    std::string push(Json fields) {
      const auto a = http(port, "POST", "/__control/browser/push", &fields);
      if (!a || a->status != 200 || a->body.value("sent", 0) < 1) return {};
      return a->body["frame"].value("request_id", std::string());
    }

    // Starts a session of its own through the workspace's "New session" button; its id.
    std::string session() {
      const auto before = active_session();
      if (!real_click("[data-testid=\"ws-new-session\"]")) return {};
      std::string id;
      wait_until([&] { id = active_session(); return !id.empty() && id != before; }, 10s);
      return id != before ? id : std::string();
    }

    // Picks the agent's browsing mode in the browser's permissions foldout, then folds it again.
    bool set_mode(const std::string& mode) {
      const std::string foldout = "#browser-permissions-foldout";
      if (!real_click(foldout + " > summary")) return false;
      if (!real_click(foldout + " [data-browser-mode=" + js(mode) + "]")) return false;
      if (!real_click(foldout + " > summary")) return false;
      return wait_for("return !document.querySelector(" + js(foldout) + ").open && window.__KAVO_BROWSER_PROBE__.mode() === " + js(mode) + ";",
                      10s);
    }

    // Types a question into the chat's composer and sends it with Enter.
    void send_text(const std::string& text) {
      const auto found = app->wd->call("POST", "/element", {{"using", "css selector"}, {"value", "[data-testid=\"chat-input\"]"}});
      ASSERT_TRUE(found.is_object() && found.contains(kElementKey)) << found.dump();
      app->wd->call("POST", "/element/" + found[kElementKey].get<std::string>() + "/value", {{"text", text + kEnter}});
    }

    Json probe(const std::string& call) { return run("return window.__KAVO_BROWSER_PROBE__." + call + ";"); }

    std::string tab_status() {
      const auto t = probe("activeTab()");
      return t.is_object() ? t.value("status", std::string()) : std::string();
    }

    // Where the pane must lie: over the host area, inside the hub window.
    std::optional<Rect> expected_pane() {
      const auto hub = xw->rect("Kavo Hub");
      const auto r = probe("hostRect()");
      if (!hub || !r.is_object()) return std::nullopt;
      return docked_pane(*hub, r, kInset);
    }

    bool pane_docked() { return lies_docked(expected_pane(), xw->rect("Kavo Browser")); }


    // Focuses the field, then types each key of `keys` on the keyboard.
    void type_into(const std::string& css, const std::vector<std::string>& keys) {
      run("document.querySelector(" + js(css) + ").focus(); return 1;");
      app->wd->press_keys(keys);
    }
  };

  static World* world;
  World& w() { return *world; }

  static std::string page(const std::string& path) { return std::string("http://") + kPages + path; }

  Json request_for(const std::string& session, const std::string& path, Json extra = Json::object()) {
    Json f{{"session_id", session}, {"url", page(path)}, {"title", "Boss guide"}};
    for (auto it = extra.begin(); it != extra.end(); ++it) f[it.key()] = it.value();
    return f;
  }
};

BrowserSignedInXvfb::World* BrowserSignedInXvfb::world = nullptr;

TEST_F(BrowserSignedInXvfb, ATypedAddressDocksThePaneOverItsHostAndThePaneFollowsTheHub) {
  ASSERT_FALSE(w().session().empty()) << "no new session";
  ASSERT_TRUE(w().wait_for("return document.querySelector('[data-browser-panel=\"new-tab\"]') !== null;"));
  std::vector<std::string> keys;
  for (char c : page("/pages/article")) keys.emplace_back(1, c);
  keys.emplace_back("\xEE\x80\x87");  // Enter
  w().type_into("[data-browser-address]", keys);
  ASSERT_TRUE(wait_until([&] { return w().tab_status() == "embedded"; }, 30s)) << w().probe("activeTab()").dump();
  EXPECT_EQ(w().probe("activeTab()").value("url", std::string()), page("/pages/article"));
  EXPECT_TRUE(wait_until([&] { return w().pane_docked(); }, 10s))
      << "pane " << w().xw->rect("Kavo Browser").value_or(Rect{}) << ", expected " << w().expected_pane().value_or(Rect{});

  const auto hub = w().xw->rect("Kavo Hub");
  ASSERT_TRUE(hub.has_value());
  w().xw->move("Kavo Hub", hub->x + 37, hub->y + 23);
  ASSERT_TRUE(wait_until([&] { return w().xw->rect("Kavo Hub").value_or(Rect{}).x == hub->x + 37; }, 10s));
  EXPECT_TRUE(wait_until([&] { return w().pane_docked(); }, 10s))
      << "pane " << w().xw->rect("Kavo Browser").value_or(Rect{}) << ", expected " << w().expected_pane().value_or(Rect{});
}

TEST_F(BrowserSignedInXvfb, AnAskIsAnsweredAtOnceAndOpenGivesExactlyOneTerminalResult) {
  const auto session = w().session();
  ASSERT_FALSE(session.empty()) << "no new session";
  ASSERT_EQ(w().probe("mode()"), Json("ask"));
  const auto id = w().push(request_for(session, "/pages/article"));
  ASSERT_FALSE(id.empty()) << "no control socket to push on";
  ASSERT_TRUE(wait_until([&] { return !w().results(id).empty(); }, 10s));
  EXPECT_EQ(w().results(id), std::vector<std::string>{"ask_pending/manual_approval_required"});
  ASSERT_TRUE(w().wait_for("const c = document.querySelector('[data-agent-ask=" + js(id) + "]');"
                           "return !!c && c.textContent.includes('" + std::string(kPages) + "');",
                           10s));

  ASSERT_TRUE(w().real_click("[data-agent-ask-answer=\"approve\"]"));
  ASSERT_TRUE(wait_until([&] { return w().results(id).size() >= 2; }, 20s));
  EXPECT_EQ(w().results(id), (std::vector<std::string>{"ask_pending/manual_approval_required", "opened/user_approved"}));
  EXPECT_TRUE(w().wait_for("return document.querySelector('[data-agent-ask]') === null;", 10s));
  EXPECT_TRUE(wait_until([&] { return w().pane_docked(); }, 10s));

  // The same request again, then a marker the hub answers after it: nothing new for the repeat.
  w().push(request_for(session, "/pages/article", {{"request_id", id}}));
  const auto marker = w().push(request_for(session, "/pages/article", {{"protocol_version", 2}}));
  ASSERT_TRUE(wait_until([&] { return !w().results(marker).empty(); }, 10s));
  EXPECT_EQ(w().results(marker), std::vector<std::string>{"unsupported/unsupported_protocol"});
  EXPECT_EQ(w().results(id).size(), 2u);
}

TEST_F(BrowserSignedInXvfb, AnAgentPageThatRedirectsToAPrivateAddressIsHiddenAndAudited) {
  const auto session = w().session();
  ASSERT_FALSE(session.empty()) << "no new session";
  ASSERT_TRUE(w().set_mode("allow_readonly"));
  const auto id = w().push(request_for(session, "/pages/redirect-private"));
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(wait_until([&] { return !w().results(id).empty(); }, 20s));
  EXPECT_EQ(w().results(id), std::vector<std::string>{"opened/agent_readonly_allowed"});
  const auto opened = std::chrono::steady_clock::now();
  ASSERT_TRUE(wait_until(
      [&] {
        const auto pane = w().xw->rect("Kavo Browser");
        return pane && !pane->viewable && w().tab_status() == "blocked";
      },
      10s))
      << w().probe("activeTab()").dump();
  // The poll runs every second; the redirect is seen at the first or second poll.
  EXPECT_LT(std::chrono::steady_clock::now() - opened, 2500ms);
  const auto tab = w().probe("activeTab()");
  EXPECT_EQ(tab.value("fallbackReason", std::string()), "private_host");
  EXPECT_FALSE(tab.contains("url")) << tab.dump();
  const auto audit = w().probe("audit()");
  ASSERT_TRUE(audit.is_array() && !audit.empty());
  EXPECT_EQ(audit[0].value("actor", std::string()), "agent");
  EXPECT_EQ(audit[0].value("status", std::string()), "blocked");
  EXPECT_EQ(audit[0].value("domain", std::string()), "localhost");
  EXPECT_EQ(audit[0].value("detail", std::string()), "private_host");
  EXPECT_TRUE(w().set_mode("ask"));
}

TEST_F(BrowserSignedInXvfb, AnAskLeftUnansweredOverThreeTurnsIsDeniedOnce) {
  const auto session = w().session();
  ASSERT_FALSE(session.empty()) << "no new session";
  ASSERT_EQ(w().probe("mode()"), Json("ask"));
  const auto id = w().push(request_for(session, "/pages/article"));
  ASSERT_TRUE(wait_until([&] { return w().results(id).size() == 1; }, 10s));
  ASSERT_TRUE(w().wait_for("return document.querySelector('[data-agent-ask=" + js(id) + "]') !== null;", 10s));
  const auto before = w().frames("user.query.text").size();
  for (std::size_t i = 0; i < 4; ++i) {
    w().send_text("question " + std::to_string(i));
    ASSERT_TRUE(wait_until([&] { return w().frames("user.query.text").size() >= before + i + 1; }, 20s)) << "question " << i;
  }
  const auto texts = w().frames("user.query.text");
  for (std::size_t i = before; i < before + 3; ++i) {
    EXPECT_EQ(texts[i]["pending_browser_ask"].value("request_id", std::string()), id) << texts[i].dump();
    EXPECT_EQ(texts[i]["pending_browser_ask"].value("host", std::string()), kPages);
  }
  EXPECT_FALSE(texts[before + 3].contains("pending_browser_ask")) << texts[before + 3].dump();
  EXPECT_EQ(w().results(id), (std::vector<std::string>{"ask_pending/manual_approval_required", "denied/unanswered"}));
  EXPECT_TRUE(w().wait_for("return document.querySelector('[data-agent-ask]') === null;", 10s));
  // The backend relaying a late spoken answer gets nothing new either.
  w().push({{"type", "browser.ask_resolve"}, {"request_id", id}, {"session_id", session}, {"protocol_version", 1}, {"decision", "approve"}});
  const auto marker = w().push(request_for(session, "/pages/article", {{"protocol_version", 2}}));
  ASSERT_TRUE(wait_until([&] { return !w().results(marker).empty(); }, 10s));
  EXPECT_EQ(w().results(id).size(), 2u);
}

}  // namespace
