// The real program under Xvfb when its web processes die: each window loads its page
// again, and the hub's and the overlay's bridges answer commands as before. The
// program is driven through WebKitWebDriver pointed at it, which drops its session
// when a page crashes; the test opens a new one.
#include <gtest/gtest.h>
#include <signal.h>

#include <map>
#include <optional>
#include <string>

#include "xvfb_support.hpp"

namespace {

using namespace kavo::test;

constexpr auto kPageTimeout = 60s;

const std::map<std::string, std::string> kPages = {
    {"main", "kavo://localhost/index.html?mode=hub"},
    {"popup", "kavo://localhost/index.html?mode=overlay"},
    {"kavo-browser-pane", "about:blank"},
};

// Waits until the window's page is at its address and runs scripts, then marks the
// document: a reloaded page has no mark.
bool mark_page(Driver& wd, const std::string& url) {
  return wait_until([&] { return wd.find_page(url) && wd.run("window.__kavo_mark = 1; return 1;") == Json(1); },
                    kPageTimeout);
}

// The app's pages answer a command through the bridge.
bool bridge_answers(Driver& wd) {
  return same_json(wd.run_async(invoke_script("plugin:app|version", Json::object())), {{"ok", "0.0.8"}});
}

TEST(WebProcessXvfb, PagesOfKilledWebProcessesAreLoadedAgain) {
  Xvfb x;
  ASSERT_TRUE(x.start()) << "Xvfb did not start";
  Environment env;
  TargetedApp target;
  ASSERT_EQ(target.start(x.display, env, {"--automation"}), "");
  Driver& wd = *target.wd;
  ASSERT_EQ(wd.attach(), "");

  for (const auto& [label, url] : kPages) {
    ASSERT_TRUE(mark_page(wd, url)) << label << " did not load";
    if (label != "kavo-browser-pane") {
      ASSERT_TRUE(wait_until([&] { return bridge_answers(wd); }, kPageTimeout)) << label << ": no bridge";
    }
  }

  // One web process serves the hub and the overlay, another the pane.
  const auto killed = web_processes(target.app.pid());
  ASSERT_FALSE(killed.empty()) << "no web process below the program";
  for (const pid_t pid : killed) ASSERT_EQ(::kill(pid, SIGKILL), 0);

  // The crash ends the driver's session; a new one sees the reloaded pages.
  for (const auto& [label, url] : kPages) {
    SCOPED_TRACE(label);
    EXPECT_TRUE(wait_until(
        [&] {
          wd.renew_if_dropped();
          return wd.find_page(url) &&
                 wd.run("return document.readyState === 'complete' && window.__kavo_mark === undefined;") == Json(true);
        },
        kPageTimeout))
        << "the page was not loaded again";
    if (label != "kavo-browser-pane") {
      EXPECT_TRUE(wait_until(
          [&] {
            wd.renew_if_dropped();
            return wd.find_page(url) && bridge_answers(wd);
          },
          kPageTimeout))
          << "the bridge does not answer";
    }
  }
  EXPECT_FALSE(target.app.wait_exit(0ms)) << "the program ended";
  wd.end();
}

}  // namespace
