// The profile menu, billing and appearance of the real program under Xvfb, signed in
// against the fake backend (web/test-backend/server.mjs) with a stand-in xdg-open that
// writes down what it opens: the menu with real keys, a pack bought through the system
// browser and the account refreshed once when the hub is focused again, a companion
// image reaching the overlay, and a skin that restyles the overlay at once and is back
// after a restart. One program serves the suite; the skin test restarts it, last.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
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
constexpr auto kOverlay = "kavo://localhost/index.html?mode=overlay";
constexpr auto kUser = "user_test_1";
// The fixed key under which the W3C WebDriver protocol wraps an element id in its JSON answers. A
// reply without it carries no usable element.
constexpr auto kElement = "element-6066-11e4-a52e-4f735466cecf";
// WebDriver's key codes.
constexpr auto kArrowDown = "\xEE\x80\x95";  // U+E015
constexpr auto kEscape = "\xEE\x80\x8C";     // U+E00C
// A 1x1 PNG.
constexpr auto kPng = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==";

// Turns text into a quoted, escaped literal that can be pasted into a script. A selector such as
// [data-x="a"] becomes "[data-x=\"a\"]", so its own quotes do not end the JavaScript string.
std::string js(const std::string& text) { return Json(text).dump(); }

// All resources are static, so the tests share one backend, display, home folder and running
// program. What a test leaves behind (the sign-in, the stored skin, request counts) is there for
// the next one; tests therefore compare counts with a value read earlier instead of with fixed
// numbers.
class ProfileSignedInXvfb : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // Nothing is created for another sign-in provider. The pointers stay null, which
    // TearDownTestSuite can still delete, and SetUp skips every test.
    if (settings::kAuthProvider != "test") return;
    backend = new Child();
    x = new Xvfb();
    home = new Environment();
    opener = new StandInOpener();
    // The backend starter returns an error text, empty on success. When it fails, the short
    // circuit leaves Xvfb unstarted, and `ready` stays false so that SetUp fails each test with a
    // message.
    if (!start_fake_backend(*backend, settings::kBackendBaseUrl, port).empty() || !x->start()) return;
    ready = true;
  }

  static void TearDownTestSuite() {
    // The program goes first because it still uses the display, the home folder and the backend,
    // which are then deleted in the reverse order of their creation.
    stop_program();
    delete opener;
    delete home;
    delete x;
    delete backend;
    opener = nullptr;
    home = nullptr;
    x = nullptr;
    backend = nullptr;
  }

  void SetUp() override {
    if (settings::kAuthProvider != "test") GTEST_SKIP() << "this build signs in with the hosted service";
    ASSERT_TRUE(ready) << "the fake backend on " << settings::kBackendBaseUrl << " or Xvfb did not start";
    // `app` is null before the first test and after stop_program(); otherwise the running,
    // signed-in program is reused.
    if (!app) start_signed_in();
    // A test may end with WebDriver on the overlay page, so each one is put back on the hub.
    to(kHub);
  }

  static void stop_program() {
    // Makes the call harmless when no program runs, as on the first start or after a suite that
    // was skipped.
    if (!app) return;
    stop_app(*app);
    app.reset();
  }

  // Starts the program on the suite's home; without a stored sign-in, signs in.
  void start_program() {
    // An earlier program must be gone before a new one opens the same home folder. That folder is
    // kept, which is what lets stored state survive the restart.
    stop_program();
    app = std::make_unique<TargetedApp>();
    ASSERT_EQ(start_on_hub(*app, x->display, *home, opener->vars()), "");
  }

  void start_signed_in() {
    start_program();
    // Either screen may come up, depending on whether the home folder already holds a sign-in.
    // Waiting for one of the two keeps the next check from deciding on a page that is still
    // loading.
    ASSERT_TRUE(wait_for_page("return document.querySelector('[data-kavo-screen=\"sign-in\"]') !== null || "
                              "document.querySelector('[data-kavo-root=\"hub\"]') !== null;",
                              60s));
    if (run("return document.querySelector('[data-kavo-root=\"hub\"]') === null;") == Json(true)) sign_in();
    ASSERT_EQ(wait_for_signed_in_hub(*app->wd), "") << page_text();
    // The tests call this handle directly, so they must not begin before the page has installed
    // it.
    ASSERT_TRUE(wait_for_page("return !!window.__KAVO_PROFILE_PROBE__;"));
  }

  void sign_in() {
    const auto env = program_env(*home, x->display, opener->vars());
    // The counter gives every sign-in its own ticket (ticket-p-1, then ticket-p-2), because the
    // fake backend refuses one that was already redeemed.
    ASSERT_EQ(sign_in_from_screen(*app->wd, *opener, port, "ticket-p-" + std::to_string(++tickets), kUser, env), "");
  }

  void to(const char* url) { ASSERT_TRUE(app->wd->find_page(url).has_value()) << "no page " << url; }
  Json run(const std::string& script) { return app->wd->run(script); }
  bool wait_for_page(const std::string& script, std::chrono::milliseconds timeout = 30s) {
    // Only a literal true ends the wait. A merely truthy result, such as an element or a string,
    // does not count, hence the `!!` and `!== null` in the scripts.
    return wait_until([&] { return run(script) == Json(true); }, timeout);
  }
  std::string page_text() {
    const auto text = run("return document.body ? document.body.textContent : '';");
    return text.is_string() ? text.get<std::string>() : text.dump();
  }

  // The profile menu of the hub frame's sidebar.
  void ensure_profile_menu() {
    ASSERT_TRUE(wait_for_page("return document.querySelector('[data-profile-menu-trigger]') !== null;")) << page_text();
  }

  // A WebDriver element reference; empty when nothing matches.
  std::string element(const std::string& css) {
    const auto found = app->wd->call("POST", "/element", {{"using", "css selector"}, {"value", css}});
    // Records a non-fatal failure, since gtest's ASSERT macros cannot be used in a function that
    // returns a value. Callers get an empty id and stop on it themselves.
    if (!(found.is_object() && found.contains(kElement))) ADD_FAILURE() << css << ": " << found.dump();
    return found.is_object() && found.contains(kElement) ? found[kElement].get<std::string>() : "";
  }
  std::string active_element() {
    // Asks for the focused element anew on each call, so that a key sent to it follows the focus
    // as the menu moves it.
    const auto found = app->wd->call("GET", "/element/active");
    return found.is_object() && found.contains(kElement) ? found[kElement].get<std::string>() : "";
  }
  void click(const std::string& css) {
    const auto id = element(css);
    ASSERT_FALSE(id.empty()) << "nothing matches " << css;
    app->wd->call("POST", "/element/" + id + "/click");
  }
  void keys(const std::string& id, const std::string& text) {
    ASSERT_FALSE(id.empty());
    app->wd->call("POST", "/element/" + id + "/value", {{"text", text}});
  }
  bool focused(const std::string& css) {
    return run("return document.activeElement === document.querySelector(" + js(css) + ");") == Json(true);
  }

  // How many requests of `method` and `path` the backend answered so far.
  static std::size_t requests(const std::string& method, const std::string& path) {
    const auto got = http(port, "GET", "/__control/requests", nullptr);
    // An unanswered request reads as zero. The count is a running total since the log began, so it
    // only means something against an earlier reading.
    if (!got || !got->body.is_array()) return 0;
    return static_cast<std::size_t>(std::count_if(got->body.begin(), got->body.end(), [&](const Json& r) {
      return r.value("method", std::string()) == method && r.value("path", std::string()) == path;
    }));
  }
  static Json billing_log() {
    const auto got = http(port, "GET", "/__control/billing", nullptr);
    // Falls back to an empty array, which the caller's check for a non-empty log then reports.
    return got && got->status == 200 ? got->body["log"] : Json::array();
  }

  void focus_window(const std::string& label) {
    // Runs the window command from inside the page, so the current page must be one that may call
    // it. The label selects the window, and an "ok" key in the answer marks success.
    const auto got = app->wd->run_async(invoke_script("plugin:window|set_focus", {{"label", label}}));
    ASSERT_TRUE(got.contains("ok")) << got.dump();
  }

  static inline Child* backend = nullptr;
  static inline Xvfb* x = nullptr;
  static inline Environment* home = nullptr;
  static inline StandInOpener* opener = nullptr;
  // Null means that no program is running; SetUp relies on this to decide whether to start one.
  static inline std::unique_ptr<TargetedApp> app;
  static inline int port = 0;
  static inline int tickets = 0;
  static inline bool ready = false;
};

TEST_F(ProfileSignedInXvfb, TheMenuWorksWithRealKeysAndKeepsThePaneAwayWhileOpen) {
  ensure_profile_menu();
  const auto trigger = element("[data-profile-menu-trigger]");
  keys(trigger, kArrowDown);
  ASSERT_TRUE(wait_for_page("return document.querySelector('[data-profile-popover]') !== null;")) << page_text();
  EXPECT_TRUE(wait_until([&] { return focused("[data-profile-action=\"manage_billing\"]"); }, 5s));
  // Read while the popover is open and again after Escape, so the test covers both the setting and
  // the release of the suppression.
  EXPECT_EQ(run("return window.__KAVO_PROFILE_PROBE__.paneSuppressed();"), Json(true));
  EXPECT_EQ(run("return document.querySelector('[data-profile-popover]').getAttribute('aria-label');"),
            Json("Profile and settings"));

  keys(active_element(), kArrowDown);
  EXPECT_TRUE(wait_until([&] { return focused("[data-profile-action=\"billing_history\"]"); }, 5s));
  // Focus is on the second entry here. One press moves to the third and the next wraps to the
  // first, so the check below expects a cycle of exactly three.
  keys(active_element(), kArrowDown);
  keys(active_element(), kArrowDown);
  EXPECT_TRUE(wait_until([&] { return focused("[data-profile-action=\"manage_billing\"]"); }, 5s)) << "no wrap-around";

  keys(active_element(), kEscape);
  EXPECT_TRUE(wait_for_page("return document.querySelector('[data-profile-popover]') === null;"));
  EXPECT_TRUE(focused("[data-profile-menu-trigger]"));
  EXPECT_EQ(run("return window.__KAVO_PROFILE_PROBE__.paneSuppressed();"), Json(false));
}

TEST_F(ProfileSignedInXvfb, BuyingAPackOpensCheckoutAndTheNextFocusRefreshesTheAccountOnce) {
  // The upgrade button of the hub's top bar.
  ASSERT_TRUE(wait_for_page("return document.querySelector('[data-billing-action=\"upgrade\"]') !== null;")) << page_text();
  click("[data-billing-action=\"upgrade\"]");
  ASSERT_TRUE(wait_for_page(
      "const c = document.querySelector('[data-plan-id=\"starter\"]'); return !!c && !c.disabled;"))
      << page_text();
  // The opener's record also holds addresses from before this test, such as the sign-in's.
  // Requiring a longer list keeps an old line from passing as the checkout.
  const auto opened_before = opener->opened().size();
  const std::vector<std::string> refreshed = {"/api/me", "/api/me/wallet", "/api/me/subscription"};
  std::vector<std::size_t> before;
  // Indexes follow `refreshed`: 0 is the account, 1 the wallet, 2 the subscription. The later
  // checks use these positions.
  for (const auto& path : refreshed) before.push_back(requests("GET", path));

  click("[data-pack-id=\"pack_small\"]");
  ASSERT_TRUE(wait_until(
      [&] {
        const auto lines = opener->opened();
        // rfind with position 0 is a prefix test; the query after the question mark is left open.
        return lines.size() > opened_before &&
               lines.back().rfind("https://checkout.kavomate.test/pay/pack-pack_small?", 0) == 0;
      },
      30s))
      << "the opener got no checkout address";
  const auto log = billing_log();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back()["route"], Json("checkout"));
  EXPECT_TRUE(same_json(log.back()["body"], Json{{"pack_id", "pack_small"}})) << log.back().dump();
  EXPECT_TRUE(wait_for_page("return (document.querySelector('[data-billing-message]') || {}).textContent === "
                            "'Checkout opened. Your wallet refreshes when you return.';"));
  // Opening the checkout must not refresh anything by itself, otherwise the counts after the focus
  // change would prove nothing.
  for (std::size_t i = 0; i < refreshed.size(); ++i) EXPECT_EQ(requests("GET", refreshed[i]), before[i]) << refreshed[i];

  // Back from the browser: the hub window is activated again.
  focus_window("popup");
  // Focus has to leave the hub window first, since a window that already holds it would see no
  // activation.
  focus_window("main");
  for (std::size_t i = 0; i < refreshed.size(); ++i)
    EXPECT_TRUE(wait_until([&] { return requests("GET", refreshed[i]) == before[i] + 1; }, 30s))
        << refreshed[i] << ": " << requests("GET", refreshed[i]) - before[i] << " refreshes";

  // A later activation refreshes nothing: the wallet refresh of a pill click comes first.
  focus_window("popup");
  focus_window("main");
  // Closes the picker only if it is still open, so that its backdrop does not cover the pill for
  // the real click below.
  run("document.querySelector('.kavo-modal-backdrop') && "
      "document.querySelector('[aria-label=\"Close plan picker\"]').click();");
  click(".billing-balance-pill");
  // The pill's own wallet request serves as a marker that earlier requests have had their turn. If
  // all three counts began at 4, the wallet must reach 6 (one for the return, one for the pill)
  // while the account and subscription stay at 5.
  EXPECT_TRUE(wait_until([&] { return requests("GET", "/api/me/wallet") == before[1] + 2; }, 30s));
  EXPECT_EQ(requests("GET", "/api/me"), before[0] + 1);
  EXPECT_EQ(requests("GET", "/api/me/subscription"), before[2] + 1);
}

// Through the agent editor of the active session's agent: its Shell tab's companion picker.
TEST_F(ProfileSignedInXvfb, AnImageImportedForOneStateShowsInTheOverlayWhenItsAgentIsActive) {
  const auto agent = run("return JSON.parse(localStorage.getItem('kavo.active_session.v1') || '{}').agentId;");
  ASSERT_TRUE(agent.is_string() && !agent.get<std::string>().empty()) << agent.dump();
  ASSERT_TRUE(wait_for_page("return [...document.querySelectorAll('.kavo-hub-sidebar .concept-nav-item')]"
                            ".some((b) => b.textContent.trim() === 'Agents');"))
      << page_text();
  run("[...document.querySelectorAll('.kavo-hub-sidebar .concept-nav-item')].find((b) => b.textContent.trim() === 'Agents').click();");
  // dump() already adds the double quotes that the attribute selector needs; js() then escapes the
  // whole selector again for use in a script.
  const std::string row = ".agents-rail-row[data-agent-id=" + agent.dump() + "] .agents-rail-row__select";
  ASSERT_TRUE(wait_for_page("return document.querySelector(" + js(row) + ") !== null;")) << page_text();
  click(row);
  // Waits for the pane of the clicked agent, so that the Shell tab opened next belongs to it and
  // not to one shown before.
  ASSERT_TRUE(wait_for_page("return document.querySelector('.agents-loadout-pane')?.dataset.agentId === " + agent.dump() + ";"));
  run("[...document.querySelectorAll('.agents-loadout-tab')].find((t) => t.textContent.trim() === 'Shell').click();");
  ASSERT_TRUE(wait_for_page("return document.querySelector('[data-companion-add]') !== null;")) << page_text();
  // The baseline for the check after the import: a disabled button here means the later enabled
  // one comes from this change.
  EXPECT_EQ(run("return document.querySelector('.agents-save-btn').disabled;"), Json(true));
  click("[data-companion-add]");
  ASSERT_TRUE(wait_for_page("return document.querySelector('input[name=\"companion-name\"]') !== null;"));
  keys(element("input[name=\"companion-name\"]"), "Pixel");
  // The file the user would pick for the idle state.
  const auto picked = run(
      "const bytes = Uint8Array.from(atob(" + js(kPng) + "), (c) => c.charCodeAt(0));"
      "const dt = new DataTransfer(); dt.items.add(new File([bytes], 'idle.png', {type: 'image/png'}));"
      "const input = document.querySelector('[data-state-slot=\"idle\"] input[type=file]');"
      "input.files = dt.files; input.dispatchEvent(new Event('change', {bubbles: true}));"
      "return input.files.length;");
  // Assigning files from a script fires no event, so the script dispatches `change` itself. A
  // count of 1 shows that the input took the file.
  ASSERT_EQ(picked, Json(1));
  click("[data-import-save]");
  ASSERT_TRUE(wait_for_page("return document.querySelector('.import-companion-modal') === null;")) << page_text();
  EXPECT_TRUE(wait_for_page("return !!document.querySelector('[data-companion-id^=\"imported-\"][aria-checked=\"true\"]');"));
  // The choice is an unsaved change of the agent.
  EXPECT_EQ(run("return document.querySelector('.agents-save-btn').disabled;"), Json(false));

  // Nothing has pressed the save button, so the overlay must show the image from the unsaved
  // choice.
  to(kOverlay);
  const std::string image = "document.querySelector('.concept-orb-imported-visual img')";
  // The exact data address shows that the bytes came through unchanged. The width is needed too,
  // because a broken image also reports `complete`, but with a natural width of 0.
  EXPECT_TRUE(wait_for_page("const i = " + image + "; return !!i && i.src === 'data:image/png;base64," +
                            std::string(kPng) + "' && i.complete && i.naturalWidth === 1;"))
      << run("return document.querySelector('.concept-overlay-orb-button').innerHTML;").dump();
}

TEST_F(ProfileSignedInXvfb, ASkinChangeRestylesTheOverlayAtOnceAndIsBackAfterARestart) {
  const std::string look =
      "return [document.documentElement.getAttribute('data-skin'), "
      "getComputedStyle(document.body).fontFamily];";
  to(kOverlay);
  const auto old_look = run(look);
  // The switch below proves something only if the overlay starts in another skin.
  ASSERT_EQ(old_look[0], Json("old"));
  to(kHub);
  ensure_profile_menu();
  click("[data-profile-menu-trigger]");
  ASSERT_TRUE(wait_for_page("return document.querySelector('[data-skin-option=\"kavo\"]') !== null;"));
  click("[data-skin-option=\"kavo\"]");
  EXPECT_EQ(run("return document.documentElement.getAttribute('data-skin');"), Json("kavo"));

  to(kOverlay);
  // Five seconds instead of the usual thirty, since the change should arrive without a restart.
  EXPECT_TRUE(wait_for_page("return document.documentElement.getAttribute('data-skin') === 'kavo';", 5s));
  const auto new_look = run(look);
  // The attribute could change without any style rule following it; a different computed font
  // shows that the new styles apply.
  EXPECT_NE(new_look[1], old_look[1]) << "the overlay's styles did not change: " << new_look.dump();
  // The web view may write its storage some time after the page sets it. Stopping the program
  // before the key is on disk could lose the choice and fail the restart check.
  ASSERT_TRUE(wait_until([&] { return on_disk(home->app_data() / "webview", "kavo.skin.v1"); }, 30s))
      << "the skin never reached the disk";

  start_program();
  for (const char* page : {kHub, kOverlay}) {
    to(page);
    EXPECT_TRUE(wait_for_page("return document.readyState === 'complete' && "
                              "document.documentElement.getAttribute('data-skin') === 'kavo';"))
        << page;
  }
  // The loop ended on the overlay, so this compares the overlay's skin and font with those seen
  // before the restart.
  EXPECT_EQ(run(look), new_look);
}

}  // namespace
