// Signing the program in against the loopback fake backend, as the signed-in suites do:
// the sign-in screen's button, the login page at the stand-in opener, the deep link back.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/app_session.hpp"
#include "support/child_process.hpp"
#include "support/eventually.hpp"
#include "support/fake_backend.hpp"
#include "support/temp_dir.hpp"
#include "util/base64.hpp"

#include "kavo_build_settings.hpp"

namespace kavo::test {

constexpr auto kSignInScreenShown = "return document.querySelector('[data-kavo-screen=\"sign-in\"]') !== null;";

// Takes the port of the backend `url` ("http://127.0.0.1:<port>") while nothing listens on it;
// empty when it is free, else what is wrong.
std::string claim_backend_port(std::string_view url, int& port);

// The fake backend (web/test-backend/server.mjs) as `backend`, on the port of the backend `url`,
// outliving the program; empty once it answers there, else what failed.
std::string start_fake_backend(Child& backend, std::string_view url, int& port);

// Ends every sign-in session the fake backend on `port` knows, so that the next start of a
// program that signed in before meets the sign-in screen again; false when it did not answer.
bool forget_sign_ins(int port);

// The environment of a second start of the program on `home` (its deep link), with `vars`.
std::map<std::string, std::string> program_env(const Environment& home, const std::string& display,
                                               const std::map<std::string, std::string>& vars);

// Attaches WebDriver to the started `app` and switches to its hub page; empty once there.
std::string attach_to_hub(TargetedApp& app);

// Starts the program in `app` with --automation on `home` under `display` (plus `vars`) and
// switches to its hub page; empty once there, else what failed.
std::string start_on_hub(TargetedApp& app, const std::string& display, const Environment& home,
                         const std::map<std::string, std::string>& vars);

// Empty once the hub shows its sign-in screen.
std::string wait_for_sign_in_screen(Driver& wd, std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Ends the WebDriver session, the driver and the program (with a launcher, its whole group).
void stop_app(TargetedApp& app);

// From the hub's sign-in screen as `user` with the one-time `ticket`: the fake backend on `port`
// takes the ticket, the sign-in button opens the login page, and a second start with `env`
// brings the deep link back. Empty once that start has ended, else what failed.
std::string sign_in_from_screen(Driver& wd, const StandInOpener& opener, int port, const std::string& ticket,
                                const std::string& user, const std::map<std::string, std::string>& env);

// The same from the sign-in screen, with the deep link that the fake backend's login page
// itself offers (its own ticket for its default user).
std::string sign_in_through_login_page(Driver& wd, const StandInOpener& opener, int port,
                                       const std::map<std::string, std::string>& env,
                                       const std::string& program = KAVO_APP_BINARY);

// Empty once the signed-in hub stands and the splash has left it (until then the splash takes
// the pointer's clicks), else what did not happen in time.
std::string wait_for_signed_in_hub(Driver& wd, std::chrono::milliseconds timeout = std::chrono::seconds(60));

// True when some file under `dir` holds `text` in UTF-8 or UTF-16LE (how WebKit's local
// storage database keeps values): the page's write has reached the disk.
bool on_disk(const std::filesystem::path& dir, const std::string& text);

// A screenshot of the window `wd` drives, kept as a test artefact under Testing/artefacts/ of
// the build folder; its bytes (empty when the driver gave none).
std::string save_screenshot(Driver& wd, const std::string& name);

// A fixture that starts the fake backend (which outlives the program, so that a restart meets
// the same account) and Xvfb for each test; the test starts the program in `app` with `vars`.
class FakeBackendXvfbTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (build_settings::kAuthProvider != "test") GTEST_SKIP() << "this build signs in with the hosted service";
    ASSERT_EQ(start_fake_backend(backend, build_settings::kBackendBaseUrl, port), "");
    ASSERT_TRUE(x.start()) << "Xvfb did not start";
  }

  void TearDown() override { stop_program(); }

  void stop_program() {
    if (!app) return;
    stop_app(*app);
    app.reset();
  }

  Json run(const std::string& script) { return app->wd->run(script); }

  bool wait_for_page(const std::string& script, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    return wait_until([&] { return run(script) == Json(true); }, timeout);
  }

  std::string page_text() {
    const auto text = run("return document.body ? document.body.textContent : '';");
    return text.is_string() ? text.get<std::string>() : text.dump();
  }

  Child backend;
  Xvfb x;
  StandInOpener opener;
  std::map<std::string, std::string> vars;
  std::optional<TargetedApp> app;
  int port = 0;
  int tickets = 0;
};

}  // namespace kavo::test
