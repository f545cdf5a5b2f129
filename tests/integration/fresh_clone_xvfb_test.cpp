// A new user's first command on a fresh clone: `scripts/run` alone sets up, builds the test
// build and starts it against the local fake backend; under Xvfb its windows appear, the
// sign-in goes through the backend's own login page and the deep link back, and the
// signed-in hub stands. The clone shares the machine's compiler cache (and npm's), so the
// objects this build folder compiled are not compiled again.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "support/fake_backend.hpp"
#include "support/signed_in.hpp"
#include "xvfb_support.hpp"

namespace {

using namespace kavo::test;

constexpr auto kHub = "kavo://localhost/index.html?mode=hub";

// The value a tool prints for `args` (its first line), or empty.
std::string first_line(const std::vector<std::string>& args) {
  const auto out = output_of(args, {});
  if (!out) return {};
  return out->substr(0, out->find('\n'));
}

TEST(FreshCloneXvfb, ScriptsRunAloneBuildsAndStartsTheLocalRunThatSignsInToTheHub) {
  // The clone goes under this build folder, so that the compiler cache's base directory
  // (the machine's, or the checkout's) covers both trees.
  TempDir work;
  const auto clone = fs::path(KAVO_BINARY_DIR) / "Testing" / ("fresh-clone-" + work.path().filename().string());
  struct Cleanup {
    fs::path path;
    ~Cleanup() {
      std::error_code ec;
      fs::remove_all(path, ec);
    }
  } cleanup{clone};
  const auto cloned = output_of({"git", "clone", "--quiet", "--no-hardlinks", KAVO_SOURCE_DIR, clone.string()}, {});
  ASSERT_TRUE(cloned.has_value()) << "git clone failed";
  ASSERT_TRUE(fs::exists(clone / "scripts" / "run"));

  Xvfb x;
  ASSERT_TRUE(x.start()) << "Xvfb did not start";
  Environment home;
  StandInOpener opener;
  auto vars = opener.vars();
  // The build's caches are the machine's, not the private home's.
  const char* real_home = std::getenv("HOME");
  const auto cache_dir = first_line({"ccache", "-k", "cache_dir"});
  if (!cache_dir.empty()) vars["CCACHE_DIR"] = cache_dir;
  if (real_home) vars["npm_config_cache"] = std::string(real_home) + "/.npm";
  vars["KAVO_JOBS"] = "2";

  // scripts/run with the inspector server in its environment, as TargetedApp starts the
  // program, then a driver pointed at it once its windows are set up.
  TargetedApp app;
  const int inspector = free_port();
  auto run_vars = home.vars(x.display);
  run_vars["WEBKIT_INSPECTOR_SERVER"] = "127.0.0.1:" + std::to_string(inspector);
  for (const auto& [k, v] : vars) run_vars[k] = v;
  app.app = Child({(clone / "scripts" / "run").string(), "--automation"}, run_vars);
  ASSERT_TRUE(app.app.running());
  const auto ended = [&] { return app.app.wait_exit(0ms).has_value(); };
  ASSERT_TRUE(wait_until([&] { return fs::exists(home.scheme_entry()) || ended(); }, std::chrono::minutes(40)) &&
              !ended())
      << "scripts/run did not bring the program up";
  const int driver_port = free_port();
  app.driver = Child({"WebKitWebDriver", "--port=" + std::to_string(driver_port), "--host=127.0.0.1",
                      "--target=127.0.0.1:" + std::to_string(inspector)},
                     run_vars);
  ASSERT_TRUE(app.driver.running());
  app.wd.emplace(driver_port);
  ASSERT_TRUE(wait_until([&] { return app.wd->ready(); }, 30s)) << "WebKitWebDriver did not answer";
  ASSERT_EQ(attach_to_hub(app), "");
  ASSERT_EQ(wait_for_sign_in_screen(*app.wd), "");

  const auto settings = Json::parse(read_bytes(clone / "build-local" / "local-backend.settings.json"), nullptr, false);
  ASSERT_TRUE(settings.is_object());
  const auto port = loopback_port(settings.value("backend_base_url", std::string()));
  ASSERT_TRUE(port.has_value()) << settings.dump();
  ASSERT_TRUE(accepts_connections(*port)) << "the local backend does not run beside the program";
  const auto env = program_env(home, x.display, vars);
  ASSERT_EQ(sign_in_through_login_page(*app.wd, opener, *port, env, (clone / "build-local" / "kavomate").string()), "");
  ASSERT_TRUE(app.wd->find_page(kHub).has_value()) << "no hub page after sign-in";
  EXPECT_EQ(wait_for_signed_in_hub(*app.wd), "");
  stop_app(app);
  EXPECT_FALSE(accepts_connections(*port)) << "the local backend outlived the program";
}

}  // namespace
