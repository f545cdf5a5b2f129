// The knowledge and memory tabs in the real program under Xvfb, signed in against the fake
// backend (web/test-backend/knowledge.mjs): one game joins the library through Home's
// catalogue search and the tabs are those of its profile, opened from its card. One program
// start serves all the tests of one run.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "kavo_build_settings.hpp"
#include "support/fake_backend.hpp"
#include "support/signed_in.hpp"
#include "xvfb_support.hpp"

namespace {

using namespace kavo::test;
namespace settings = kavo::build_settings;

constexpr auto kHub = "kavo://localhost/index.html?mode=hub";
constexpr auto kGame = "elden-ring";
constexpr auto kProfile = "[data-testid=\"game-profile\"][data-game-id=\"elden-ring\"]";
constexpr auto kElementKey = "element-6066-11e4-a52e-4f735466cecf";

std::string js(const std::string& text) { return Json(text).dump(); }

std::string page_url(int n) { return "https://elden-ring.wiki.example/page-" + std::to_string(n); }

class KnowledgeSignedInXvfb : public ::testing::Test {
protected:
  struct Shared {
    Xvfb x;
    Environment home;
    StandInOpener opener;
    std::map<std::string, std::string> vars;
    TargetedApp app;
    int port = 0;
  };
  static inline Shared* shared = nullptr;
  static inline std::string setup_failure;

  static void SetUpTestSuite() {
    if (settings::kAuthProvider != "test") return;
    shared = new Shared();
    setup_failure = start_and_sign_in(*shared);
  }

  // The launcher's group: the program and its backend.
  static void stop_program(Shared& s) { stop_app(s.app); }

  static void TearDownTestSuite() {
    if (!shared) return;
    stop_program(*shared);
    delete shared;
    shared = nullptr;
  }

  // Starts the program through the fake backend's launcher and signs in; empty when signed in.
  static std::string start_and_sign_in(Shared& s) {
    if (auto failed = claim_backend_port(settings::kBackendBaseUrl, s.port); !failed.empty()) return failed;
    if (!s.x.start()) return "Xvfb did not start";
    s.vars = s.opener.vars();
    return launch_and_sign_in(s);
  }

  static std::string launch_and_sign_in(Shared& s) {
    s.app.launcher = fake_backend_launcher();
    if (auto failed = start_on_hub(s.app, s.x.display, s.home, s.vars); !failed.empty()) return failed;
    if (auto failed = wait_for_sign_in_screen(*s.app.wd); !failed.empty()) return failed;
    const auto env = program_env(s.home, s.x.display, s.vars);
    if (auto failed = sign_in_through_login_page(*s.app.wd, s.opener, s.port, env); !failed.empty()) return failed;
    if (auto failed = wait_for_signed_in_hub(*s.app.wd); !failed.empty()) return failed;
    if (!wait_until([&] { return s.app.wd->run("return document.querySelector('.kavo-splash-stage') === null;") == Json(true); }, 30s))
      return "the splash stayed";
    return {};
  }

  // The WebDriver ids of the elements matching `css`, once one shows.
  static std::vector<std::string> elements(Shared& s, const std::string& css) {
    std::vector<std::string> out;
    wait_until([&] { return s.app.wd->run("return document.querySelector(" + js(css) + ") !== null;") == Json(true); }, 30s);
    for (const auto& e : s.app.wd->call("POST", "/elements", {{"using", "css selector"}, {"value", css}}))
      if (e.is_object() && e.contains(kElementKey)) out.push_back(e[kElementKey].get<std::string>());
    return out;
  }

  // A real click through WebDriver on the `index`th element matching `css`; false when there is none.
  static bool click_css(Shared& s, const std::string& css, std::size_t index = 0) {
    const auto found = elements(s, css);
    if (found.size() <= index) return false;
    // A layer that is still leaving (the splash, a notice) may take a click meant for the page.
    return wait_until(
        [&] {
          const auto answer = s.app.wd->call("POST", "/element/" + found[index] + "/click");
          return answer.is_null() || !answer.contains("error");
        },
        5s);
  }

  // Shows Home, and adds the game to the library through its catalogue search unless it is there.
  static std::string add_game(Shared& s) {
    if (s.app.wd->run("return document.querySelector('#games-search-input') !== null;") != Json(true)) {
      const auto home = s.app.wd->call(
          "POST", "/element",
          {{"using", "xpath"},
           {"value", "//*[contains(@class,'kavo-hub-sidebar')]//button[contains(@class,'concept-nav-item')][normalize-space()='Home']"}});
      if (!home.is_object() || !home.contains(kElementKey)) return "no Home item in the sidebar";
      s.app.wd->call("POST", "/element/" + home[kElementKey].get<std::string>() + "/click");
    }
    const auto input = elements(s, "#games-search-input");
    if (input.empty()) return "Home shows no catalogue search";
    const auto card = std::string("[data-game-card=") + js(kGame) + "]";
    if (s.app.wd->run("return document.querySelector(" + js(card) + ") !== null;") == Json(true)) return {};
    s.app.wd->call("POST", "/element/" + input[0] + "/clear");
    s.app.wd->call("POST", "/element/" + input[0] + "/value", {{"text", "Elden Ring"}});
    if (!click_css(s, std::string("[data-result=") + js(kGame) + "] button")) return "the catalogue did not offer Elden Ring";
    if (!wait_until([&] { return s.app.wd->run("return document.querySelector(" + js(card) + ") !== null;") == Json(true); }, 15s))
      return "Elden Ring did not join the library";
    return {};
  }

  // Shows the game's profile from its card on Home, on `tab`.
  static std::string open_tab(Shared& s, const std::string& tab) {
    if (s.app.wd->run("return document.querySelector(" + js(kProfile) + ") !== null;") != Json(true)) {
      if (auto failed = add_game(s); !failed.empty()) return failed;
      if (!click_css(s, std::string("[data-game-card=") + js(kGame) + "] .home-card__art")) return "no card for the game on Home";
      if (!wait_until([&] { return s.app.wd->run("return document.querySelector(" + js(kProfile) + ") !== null;") == Json(true); }, 30s))
        return "the game's profile did not open";
    }
    if (!click_css(s, ".kavo-profile-tab[data-tab=" + js(tab) + "]")) return "no " + tab + " tab";
    if (!wait_until([&] { return s.app.wd->run("return document.querySelector('.kavo-profile-panel')?.dataset.tab === " + js(tab) + ";") == Json(true); },
                    10s))
      return "the " + tab + " tab did not show";
    return {};
  }

  void SetUp() override {
    if (settings::kAuthProvider != "test") GTEST_SKIP() << "this build signs in with the hosted service";
    ASSERT_EQ(setup_failure, "");
    ASSERT_TRUE(shared->app.wd->find_page(kHub).has_value());
    leave_tab();
  }

  // Leaves the Knowledge or Memory tab for the profile's Session tab.
  void leave_tab() { ASSERT_EQ(open_tab(*shared, "Session"), ""); }
  void mount_memory() { ASSERT_EQ(open_tab(*shared, "Memory"), ""); }

  Json run(const std::string& script) { return shared->app.wd->run(script); }
  bool wait_for_page(const std::string& script, std::chrono::milliseconds timeout = 30s) {
    return wait_until([&] { return run(script) == Json(true); }, timeout);
  }
  std::string text_of(const std::string& test_id) {
    const auto t = run("const e = document.querySelector('[data-testid=\"game-profile\"] [data-testid=" + js(test_id) +
                       "]'); return e ? e.textContent : null;");
    return t.is_string() ? t.get<std::string>() : "";
  }
  std::size_t count_of(const std::string& test_id) {
    const auto n = run("return document.querySelectorAll('[data-testid=\"game-profile\"] [data-testid=" + js(test_id) + "]').length;");
    return n.is_number() ? n.get<std::size_t>() : 0;
  }
  void click(const std::string& test_id, std::size_t index = 0) {
    ASSERT_TRUE(click_css(*shared, std::string(kProfile) + " [data-testid=" + js(test_id) + "]", index)) << "no " << test_id;
  }
  // Types into the add field as the user would, then presses Enter.
  void type_source(const std::string& url) {
    const auto input = elements(*shared, std::string(kProfile) + " [data-testid=\"user-source-input\"]");
    ASSERT_FALSE(input.empty()) << text_of("knowledge-tab");
    shared->app.wd->call("POST", "/element/" + input[0] + "/clear");
    shared->app.wd->call("POST", "/element/" + input[0] + "/value", {{"text", url + "\xEE\x80\x87"}});
  }
  // The fake backend's knowledge log: one entry per request.
  Json knowledge_log() {
    const auto a = http(shared->port, "GET", "/__control/knowledge", nullptr, 10s);
    return a && a->status == 200 ? a->body : Json::array();
  }
  std::size_t logged(const std::string& route, const std::string& id = {}) {
    std::size_t n = 0;
    for (const auto& e : knowledge_log())
      n += e.value("route", std::string()) == route && (id.empty() || e.value("id", std::string()) == id);
    return n;
  }
  void mount_knowledge() {
    ASSERT_EQ(open_tab(*shared, "Knowledge"), "");
    ASSERT_TRUE(wait_for_page(
        "return document.querySelectorAll('[data-testid=\"game-profile\"] [data-testid=\"registry-source-row\"]').length === 50;"))
        << text_of("knowledge-tab");
  }
};

TEST_F(KnowledgeSignedInXvfb, AnHttpsSourceIsAddedADuplicateIsNotedAndAnHttpOneIsRefused) {
  mount_knowledge();
  type_source("https://fextralife.example/Malenia");
  ASSERT_TRUE(wait_until([&] { return count_of("user-source-row") == 1; }, 30s)) << text_of("user-sources");
  EXPECT_NE(text_of("user-source-row").find("fextralife.example/Malenia"), std::string::npos);
  EXPECT_EQ(logged("sources.add"), 1u);

  type_source("https://www.fextralife.example/Malenia/");
  ASSERT_TRUE(wait_until([&] { return count_of("user-source-note") == 1; }, 30s));
  EXPECT_EQ(text_of("user-source-note"), "That page is already one of your sources.");
  EXPECT_EQ(count_of("user-source-row"), 1u);

  type_source("http://plain.example/guide");
  ASSERT_TRUE(wait_until([&] { return text_of("user-source-note") == "Not added - only https links."; }, 30s))
      << text_of("user-source-note");
  EXPECT_EQ(count_of("user-source-row"), 1u);
  EXPECT_EQ(run("return document.querySelector('[data-testid=\"game-profile\"] [data-testid=\"user-source-input\"]').value;"),
            Json("http://plain.example/guide"));
}

TEST_F(KnowledgeSignedInXvfb, AForgetUndoneWithinItsTimeIsKeptAndLeavingTheTabSendsTheRestAtOnce) {
  mount_memory();
  ASSERT_TRUE(wait_until([&] { return count_of("memory-note-row") == 2 && count_of("memory-fact-row") == 1; }, 30s))
      << text_of("memory-tab");
  EXPECT_NE(text_of("memory-note-row").find("remembered yesterday"), std::string::npos) << text_of("memory-note-row");

  click("memory-forget-fact");
  ASSERT_EQ(count_of("memory-undo-strip"), 1u);
  click("memory-undo");
  ASSERT_EQ(count_of("memory-fact-row"), 1u);
  // A note forgotten after the undo: its delete comes by its own timer, later than the fact's would have.
  click("memory-forget-note");
  ASSERT_TRUE(wait_until([&] { return logged("memory.remove", "note-1") == 1; }, 30s));
  EXPECT_EQ(logged("memory.remove", "fact-1"), 0u) << knowledge_log().dump();
  ASSERT_TRUE(wait_until([&] { return count_of("memory-note-row") == 1 && count_of("memory-undo-strip") == 0; }, 30s));

  // Leaving the tab within the undo time sends the pending forget at once, well before its timer.
  click("memory-forget-note");
  const auto left = std::chrono::steady_clock::now();
  leave_tab();
  ASSERT_TRUE(wait_until([&] { return logged("memory.remove", "note-2") == 1; }, 30s));
  EXPECT_LT(std::chrono::steady_clock::now() - left, 4s);
  EXPECT_EQ(logged("memory.remove", "fact-1"), 0u);
}

TEST_F(KnowledgeSignedInXvfb, AnExcludedSourceReachesTheNextSessionStart) {
  mount_knowledge();
  const auto url = page_url(1);
  auto excluded_in_a_start = [&] {
    const auto got = fake_backend_received(shared->port);
    if (!got) return false;
    for (const auto& f : (*got)["controlFrames"]) {
      if (f.value("type", std::string()) != "session.start") continue;
      const auto& config = f["session_config"];
      if (!config.is_object() || config["game_id"] != Json("elden-ring")) continue;
      const auto& disabled = config["disabled_knowledge_sources"];
      if (disabled.is_array() && std::find(disabled.begin(), disabled.end(), Json(url)) != disabled.end()) return true;
    }
    return false;
  };
  ASSERT_FALSE(excluded_in_a_start());
  click("registry-source-toggle");
  ASSERT_TRUE(wait_for_page(
      "return document.querySelector('[data-testid=\"game-profile\"] [data-testid=\"registry-source-toggle\"]').dataset.used === 'false';"));
  EXPECT_TRUE(wait_until(excluded_in_a_start, 30s)) << fake_backend_received(shared->port).value_or(Json()).dump();
  EXPECT_EQ(text_of("registry-excluded-count"), "1 excluded from answers");
}

// Closing the hub ends the process at once: a forget still in its undo time is kept in the
// page's storage and sent the next time the memory is shown. Last: it restarts the program,
// and with it a fresh backend.
TEST_F(KnowledgeSignedInXvfb, AForgetCutShortByTheProgramEndingIsSentAfterTheNextStart) {
  mount_memory();
  ASSERT_TRUE(wait_until([&] { return count_of("memory-fact-row") == 1; }, 30s)) << text_of("memory-tab");
  click("memory-forget-fact");
  ASSERT_EQ(count_of("memory-undo-strip"), 1u);
  ASSERT_TRUE(wait_until([&] { return on_disk(shared->home.app_data() / "webview", "memory_pending_forgets"); }, 30s))
      << "the pending forget never reached the disk";
  stop_program(*shared);
  ASSERT_EQ(launch_and_sign_in(*shared), "");
  ASSERT_TRUE(shared->app.wd->find_page(kHub).has_value());
  EXPECT_EQ(logged("memory.remove"), 0u);
  mount_memory();
  ASSERT_TRUE(wait_until([&] { return count_of("memory-note-row") == 2; }, 30s)) << text_of("memory-tab");
  EXPECT_EQ(logged("memory.remove", "fact-1"), 1u) << knowledge_log().dump();
  EXPECT_EQ(count_of("memory-fact-row"), 0u);
  EXPECT_EQ(count_of("memory-user-facts"), 0u);
}

}  // namespace
