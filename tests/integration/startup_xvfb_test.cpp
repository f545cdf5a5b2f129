// Start-up of the real program under Xvfb: who may inspect and drive its pages, and who
// may read its data folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ios>
#include <map>
#include <string>
#include <vector>

#include "xvfb_support.hpp"

namespace {

using namespace kavo::test;

// Anyone on this machine reaches the inspector servers named in WEBKIT_INSPECTOR_SERVER
// and WEBKIT_INSPECTOR_HTTP_SERVER: only a program also started with --automation opens
// them, and only then may a WebDriver session drive its pages.
TEST(StartupXvfb, InspectorServersAndSessionsNeedTheAutomationArgument) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    bool http_inspector;  // WEBKIT_INSPECTOR_HTTP_SERVER as well (WebKit then opens only that one)
    bool open;
  };
  const std::vector<Case> cases = {
      {"no argument", {}, false, false},
      {"look-alike arguments", {"--automation=1", "kavomate://auth/callback?x=--automation"}, false, false},
      {"the HTTP inspector without the argument", {}, true, false},
      {"--automation", {"--automation"}, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Xvfb x;
    ASSERT_TRUE(x.start()) << "Xvfb did not start";
    Environment env;
    const int http_port = free_port();
    std::map<std::string, std::string> extra;
    if (c.http_inspector) extra["WEBKIT_INSPECTOR_HTTP_SERVER"] = "127.0.0.1:" + std::to_string(http_port);
    TargetedApp target;
    ASSERT_EQ(target.start(x.display, env, c.args, extra), "");  // the windows are set up
    if (c.http_inspector) {
      EXPECT_FALSE(accepts_connections(http_port));
    } else {
      EXPECT_EQ(accepts_connections(target.inspector_port), c.open);
    }
    // Nothing answers a driver pointed at a closed server: give up after a while.
    const std::string started = target.wd->attach(c.open ? 60s : 3s);
    EXPECT_EQ(started.empty(), c.open) << started;
    if (started.empty()) {
      EXPECT_TRUE(wait_until([&] { return target.wd->find_page("kavo://localhost/index.html?mode=hub").has_value(); },
                             60s));
    }
    target.wd->end();
  }
}

TEST(StartupXvfb, TheDataFolderIsOpenToItsOwnerOnly) {
  Xvfb x;
  ASSERT_TRUE(x.start()) << "Xvfb did not start";
  Environment env;
  fs::create_directories(env.app_data());
  fs::permissions(env.app_data(), fs::perms(0755));  // as mkdir leaves it
  const auto kept = env.home.write("data/com.kavomate.shell/local-settings.json", "{}");

  Child app({KAVO_APP_BINARY}, env.vars(x.display));
  ASSERT_TRUE(app.running());
  // The web view's storage is below it once the windows are set up.
  ASSERT_TRUE(wait_until([&] { return fs::exists(env.scheme_entry()) && fs::exists(env.app_data() / "webview"); },
                         90s));
  struct stat st {};
  ASSERT_EQ(::stat(env.app_data().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u) << "mode " << std::oct << (st.st_mode & 07777);
  EXPECT_EQ(read_bytes(kept), "{}");
  EXPECT_FALSE(app.wait_exit(0ms)) << "the program ended";
}

}  // namespace
