// Sign-in of the real program under Xvfb: the hub's sign-in screen, the desktop login
// through the system browser (a stand-in xdg-open that writes down what it opens) and
// the deep link back through a second start of the program. A build with the test
// sign-in provider signs in against the fake backend (web/test-backend/server.mjs) and
// leaves the splash for the signed-in hub, and a restart finds the hub still signed in
// until the profile menu signs out; a build with the hosted provider and no key of the
// service's form says so on the sign-in screen.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "kavo_build_settings.hpp"
#include "support/fake_backend.hpp"
#include "support/signed_in.hpp"
#include "support/stderr_capture.hpp"
#include "xvfb_support.hpp"

namespace {

using namespace kavo::test;
namespace settings = kavo::build_settings;

constexpr auto kHub = "kavo://localhost/index.html?mode=hub";

// The settings file this build folder was configured with, and one of its texts.
std::string build_setting(const std::string& key) {
  std::ifstream cache(std::string(KAVO_BINARY_DIR) + "/CMakeCache.txt");
  std::string line, chosen;
  for (const std::string prefix = "KAVO_BUILD_SETTINGS:STRING="; std::getline(cache, line);)
    if (line.rfind(prefix, 0) == 0) chosen = line.substr(prefix.size());
  fs::path file = chosen.empty() ? fs::path(KAVO_SOURCE_DIR) / "build-settings.json" : fs::path(chosen);
  if (file.is_relative()) file = fs::path(KAVO_SOURCE_DIR) / file;
  const auto json = Json::parse(read_bytes(file), nullptr, false);
  return json.is_object() && json.contains(key) && json[key].is_string() ? json[key].get<std::string>() : "";
}

// A private home with a stand-in xdg-open first on PATH, which writes down each address.
struct SignInEnvironment {
  Environment env;
  StandInOpener opener;
  fs::path opened_log() const { return opener.log(); }
  std::map<std::string, std::string> extra_vars() const { return opener.vars(); }

  // The state of the last login page the program opened; empty before one was opened.
  std::string last_login_state() const {
    std::istringstream lines(read_bytes(opened_log()));
    static const std::regex page(R"(^https?://[^?]+/desktop-login\?state=([0-9a-f]{64})$)");
    std::string line, state;
    std::smatch m;
    while (std::getline(lines, line))
      if (std::regex_match(line, m, page)) state = m[1].str();
    return state;
  }
};

class SignInXvfb : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(x.start()) << "Xvfb did not start";
    vars = home.extra_vars();
  }

  // Starts the program and switches the driver to its hub page.
  void start_on_hub_page() {
    ASSERT_EQ(app.start(x.display, home.env, {"--automation"}, vars), "");
    ASSERT_EQ(app.wd->attach(), "");
    ASSERT_TRUE(wait_until([&] { return app.wd->find_page(kHub).has_value(); }, 60s)) << "no hub page";
  }

  // The same, once the sign-in screen stands.
  void start_program() {
    ASSERT_NO_FATAL_FAILURE(start_on_hub_page());
    ASSERT_TRUE(wait_for_page("return document.querySelector('[data-kavo-screen=\"sign-in\"]') !== null;"))
        << "no sign-in screen: " << page_text();
  }

  bool wait_for_page(const std::string& script, std::chrono::milliseconds timeout = 30s) {
    return wait_until([&] { return app.wd->run(script) == Json(true); }, timeout);
  }

  bool wait_for_text(const std::string& text, std::chrono::milliseconds timeout = 30s) {
    return wait_for_page("return document.body.textContent.includes(" + Json(text).dump() + ");", timeout);
  }

  Json run(const std::string& script) { return app.wd->run(script); }

  std::string page_text() {
    const auto text = app.wd->run("return document.body.textContent;");
    return text.is_string() ? text.get<std::string>() : text.dump();
  }

  // Presses "Continue in browser" and answers the state of the login page it opened.
  std::string continue_in_browser() {
    const auto before = home.last_login_state();
    app.wd->run("document.querySelector('[data-kavo-screen=\"sign-in\"] .kavo-auth-cta').click();");
    std::string state;
    wait_until(
        [&] {
          state = home.last_login_state();
          return !state.empty() && state != before;
        },
        30s);
    return state;
  }

  // A second start of the program hands the link to the running one and ends.
  void deliver(const std::string& link) {
    auto env = home.env.vars(x.display);
    for (const auto& [k, v] : vars) env[k] = v;
    Child second({KAVO_APP_BINARY, link}, env);
    ASSERT_TRUE(second.running()) << "the second start did not run";
    const auto status = second.wait_exit(60s);
    ASSERT_TRUE(status.has_value()) << "the second start did not end";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
  }

  Xvfb x;
  SignInEnvironment home;
  std::map<std::string, std::string> vars;
  TargetedApp app;
};

// The real-app tests' handles on `window` ship only in builds that sign in with the test
// provider: the page this build embeds names them exactly then.
TEST(WebBundle, CarriesTheTestHandlesOnlyWhenItSignsInWithTheTestProvider) {
  const fs::path assets = fs::path(KAVO_BINARY_DIR) / "web-dist" / "assets";
  if (!fs::exists(assets)) GTEST_SKIP() << "this build folder has no web page";
  std::string scripts;
  for (const auto& entry : fs::directory_iterator(assets))
    if (entry.path().extension() == ".js") scripts += read_bytes(entry.path());
  ASSERT_FALSE(scripts.empty());
  const bool test_build = settings::kAuthProvider == "test";
  for (const char* handle : {"__KAVO_TURN_PROBE__", "__KAVO_STATE_PROBE__", "__KAVO_GAMES_PROBE__", "__KAVO_BROWSER_PROBE__",
                             "__KAVO_GAME_PROFILE_PROBE__", "__KAVO_PROFILE_PROBE__", "__KAVO_PLAYBACK_PROBE__"})
    EXPECT_EQ(scripts.find(handle) != std::string::npos, test_build) << handle;
}

// Whatever the provider: the state is checked before any ticket is redeemed.
TEST_F(SignInXvfb, ACallbackWithAWrongStateIsRefused) {
  ASSERT_NO_FATAL_FAILURE(start_program());
  const auto state = continue_in_browser();
  ASSERT_FALSE(state.empty()) << "no login page was opened";
  EXPECT_TRUE(wait_for_text("Waiting for browser sign-in…")) << page_text();

  const std::string wrong(64, '0');
  deliver("kavomate://auth/callback?ticket=ticket-ok&state=" + wrong);
  EXPECT_TRUE(wait_for_text("Auth verification failed — try again.")) << page_text();
  EXPECT_FALSE(app.wd->run("return document.querySelector('[data-kavo-root=\"hub\"]') !== null;") == Json(true));
  EXPECT_EQ(read_bytes(home.opened_log()).find(wrong), std::string::npos);
  app.wd->end();
}

// The login address carries the sign-in's state: it goes to the browser and nowhere else,
// not even through a browser that echoes it; with no browser at all the card says so.
TEST_F(SignInXvfb, TheLoginAddressGoesToTheBrowserOnlyAndAMissingBrowserIsShownOnTheCard) {
  struct Case {
    const char* what;
    bool browser;
    const char* shown;
  };
  const Case cases[] = {
      {"a browser that echoes the address on its standard error", true, "Waiting for browser sign-in…"},
      {"no application for web links", false, "Could not open the browser: no application is set to open https links"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StandInOpener opener;
    opener.also = "printf 'opening %s\\n' \"$1\" >&2";
    vars = opener.vars();
    // The stand-in xdg-open stays on PATH: the program must not fall back on it.
    if (!c.browser) vars.erase("XDG_DATA_DIRS");
    if (!c.browser) {
      auto env = home.env.vars(x.display);
      for (const auto& [k, v] : vars) env[k] = v;
      const auto handler = output_of({"gio", "mime", "x-scheme-handler/https"}, env);
      if (handler && handler->find("Default application") != std::string::npos) {
        std::cout << "[  SKIPPED ] this machine has a browser for https links\n";
        continue;
      }
    }
    std::vector<std::string> err;
    {
      StderrCapture capture;
      start_program();
      if (HasFatalFailure()) return;
      app.wd->run("document.querySelector('[data-kavo-screen=\"sign-in\"] .kavo-auth-cta').click();");
      EXPECT_TRUE(wait_for_text(c.shown)) << page_text();
      if (c.browser) {
        EXPECT_TRUE(wait_until([&] { return !opener.last_login_state().empty(); }, 30s)) << "no login page was opened";
        EXPECT_TRUE(wait_until([&] { return read_bytes(opener.log()).find("state=") != std::string::npos; }, 10s));
      } else {
        EXPECT_EQ(read_bytes(opener.log()), "") << "the program fell back on xdg-open";
      }
      app.wd->end();
      app.driver.stop();
      app.app.stop();
      err = capture.lines();
    }
    for (const auto& line : err) EXPECT_EQ(line.find("desktop-login"), std::string::npos) << line;
    app = TargetedApp{};
  }
}

TEST_F(SignInXvfb, TheHostedProviderWithoutAKeySaysItIsNotConfigured) {
  if (settings::kAuthProvider != "hosted") GTEST_SKIP() << "this build signs in with the test provider";
  // A key of the service's form would reach the hosted service, which a test cannot.
  static const std::regex key_form(R"(^pk_(test|live)_[A-Za-z0-9+/]{20,}={0,2}$)");
  if (std::regex_match(build_setting("auth_publishable_key"), key_form))
    GTEST_SKIP() << "this build carries a key of the hosted service";
  ASSERT_NO_FATAL_FAILURE(start_program());
  EXPECT_TRUE(wait_for_text("Auth setup error: clerk_not_configured")) << page_text();
  EXPECT_TRUE(wait_for_text("Continue in browser")) << page_text();
  app.wd->end();
}

TEST_F(SignInXvfb, TheTestProviderSignsInAndTheHubLeavesTheSplash) {
  if (settings::kAuthProvider != "test") GTEST_SKIP() << "this build signs in with the hosted service";
  const auto port = loopback_port(settings::kBackendBaseUrl);
  ASSERT_TRUE(port.has_value()) << "the test provider needs a backend at http://127.0.0.1:<port>, not "
                                << settings::kBackendBaseUrl;
  Child backend({"node", std::string(KAVO_SOURCE_DIR) + "/web/test-backend/server.mjs", "--port", std::to_string(*port)},
                {});
  ASSERT_TRUE(wait_until([&] { return accepts_connections(*port); }, 30s)) << "the fake backend did not start";

  ASSERT_NO_FATAL_FAILURE(start_program());
  const auto state = continue_in_browser();
  ASSERT_FALSE(state.empty()) << "no login page was opened";
  deliver("kavomate://auth/callback?ticket=ticket-ok&state=" + state);
  EXPECT_TRUE(wait_for_page("return document.querySelector('[data-kavo-root=\"hub\"]') !== null;"))
      << page_text();
  // Signed in and admitted before the splash's minimum: it leaves once the hub stands.
  EXPECT_TRUE(wait_for_page("return document.querySelector('.kavo-splash-stage') === null;")) << page_text();
  EXPECT_EQ(app.wd->run("return document.querySelector('[data-kavo-screen]') === null;"), Json(true)) << page_text();
  const auto requests = http(*port, "GET", "/__control/requests", nullptr);
  ASSERT_TRUE(requests.has_value());
  std::vector<std::string> paths;
  for (const auto& r : requests->body) paths.push_back(r.value("path", std::string()));
  // Sign-in, then the access check; the session wiring that follows may already be under way.
  ASSERT_GE(paths.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(paths.begin(), paths.begin() + 2),
            (std::vector<std::string>{"/test-auth/tickets", "/api/me/alpha-status"}));
  app.wd->end();
}

// The test provider keeps its session as the hosted one does: a restart on the same home
// opens the signed-in hub without a sign-in, and the profile menu's "Sign out" ends it for
// the next start too.
TEST_F(SignInXvfb, TheTestProvidersSignInOutlivesARestartUntilSignOut) {
  if (settings::kAuthProvider != "test") GTEST_SKIP() << "this build signs in with the hosted service";
  Child backend;
  int port = 0;
  ASSERT_EQ(start_fake_backend(backend, settings::kBackendBaseUrl, port), "");
  constexpr auto kHubStands = "return document.querySelector('[data-kavo-root=\"hub\"]') !== null;";
  constexpr auto kSignInShows = "return document.querySelector('[data-kavo-screen=\"sign-in\"]') !== null;";

  ASSERT_NO_FATAL_FAILURE(start_program());
  const auto state = continue_in_browser();
  ASSERT_FALSE(state.empty()) << "no login page was opened";
  deliver("kavomate://auth/callback?ticket=ticket-ok&state=" + state);
  ASSERT_TRUE(wait_for_page(kHubStands, 60s)) << page_text();
  stop_app(app);

  ASSERT_NO_FATAL_FAILURE(start_on_hub_page());
  // Signed in from the start: the hub stands and no sign-in screen ever shows.
  bool sign_in_seen = false;
  ASSERT_TRUE(wait_until(
      [&] {
        sign_in_seen = sign_in_seen || run(kSignInShows) == Json(true);
        return run(kHubStands) == Json(true);
      },
      60s))
      << page_text();
  EXPECT_FALSE(sign_in_seen);
  EXPECT_EQ(wait_for_signed_in_hub(*app.wd), "");
  ASSERT_TRUE(wait_for_page("return document.querySelector('[data-profile-menu-trigger]') !== null;")) << page_text();
  run("document.querySelector('[data-profile-menu-trigger]').click();");
  ASSERT_TRUE(wait_for_page("return document.querySelector('[data-profile-action=\"sign_out\"]') !== null;"))
      << page_text();
  run("document.querySelector('[data-profile-action=\"sign_out\"]').click();");
  ASSERT_TRUE(wait_for_page(kSignInShows, 60s)) << page_text();
  stop_app(app);

  ASSERT_NO_FATAL_FAILURE(start_program());
  EXPECT_FALSE(run(kHubStands) == Json(true));
  app.wd->end();
}

}  // namespace
