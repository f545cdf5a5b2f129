// The pane's host routes of test builds: a mapped host loads from its local address and the
// address reads back as the host; anything else, and every URL of a build without routes,
// passes unchanged.
#include <gtest/gtest.h>

#include <string>

#include "features/windows/browser_pane.hpp"
#include "kavo_build_settings.hpp"

namespace {

using kavo::windows::route_pane_url;
using kavo::windows::unroute_pane_url;

constexpr std::string_view kMap = "pages.kavomate-test.example=127.0.0.1:47831,docs.test.example=127.0.0.1:80";

TEST(BrowserPaneRoute, MappedHostsGoToTheirAddressAndBack) {
  struct Case {
    std::string url, routed;
  };
  const Case cases[] = {
      {"http://pages.kavomate-test.example/pages/article?x=1#top", "http://127.0.0.1:47831/pages/article?x=1#top"},
      {"https://pages.kavomate-test.example:8443/a", "https://127.0.0.1:47831/a"},
      {"http://docs.test.example/guide", "http://127.0.0.1/guide"},
      {"http://other.example/", "http://other.example/"},
      {"http://sub.pages.kavomate-test.example/", "http://sub.pages.kavomate-test.example/"},
      {"not a url", "not a url"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(route_pane_url(c.url, kMap), c.routed);
    EXPECT_EQ(route_pane_url(c.url, ""), c.url);
  }
  EXPECT_EQ(unroute_pane_url("http://127.0.0.1:47831/pages/article?x=1", kMap),
            "http://pages.kavomate-test.example/pages/article?x=1");
  EXPECT_EQ(unroute_pane_url("http://127.0.0.1/guide", kMap), "http://docs.test.example/guide");
  // Only the exact address maps back: another port or localhost stays what it is.
  EXPECT_EQ(unroute_pane_url("http://127.0.0.1:9/x", kMap), "http://127.0.0.1:9/x");
  EXPECT_EQ(unroute_pane_url("http://localhost:47831/x", kMap), "http://localhost:47831/x");
  EXPECT_EQ(unroute_pane_url("http://127.0.0.1:47831/x", ""), "http://127.0.0.1:47831/x");
}

TEST(BrowserPaneRoute, OnlyTestBuildsHaveRoutes) {
  if (kavo::build_settings::kAuthProvider != "test") {
    EXPECT_EQ(kavo::build_settings::kTestPaneHostMap, "");
  }
}

}  // namespace
