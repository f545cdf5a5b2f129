/*
 * Checks the handling of deep links that arrive in the argument list of a second launch or in a
 * forwarded payload. Each case runs on its own FakeApp, and seen() turns the recorded events into
 * comparable pairs, so one comparison covers their number, order and content. Links from a launch
 * go out as typed, while forwarded ones are parsed and normalised first. A failing focus or
 * emission must not raise from either function.
 */
#include "app/deep_links.hpp"

#include <gtest/gtest.h>

#include "platform/fake/fake_app.hpp"
#include "util/json.hpp"

namespace kavo::app {
namespace {

using platform::fake::FakeApp;
using util::Json;

struct Seen {
  std::string event;
  Json payload;
  bool operator==(const Seen&) const = default;
};

// Also fails the test for an event aimed at a single window, but still returns it, so the
// comparison that follows shows the whole picture.
std::vector<Seen> seen(const FakeApp& app) {
  std::vector<Seen> out;
  for (const auto& e : app.events()) {
    EXPECT_FALSE(e.target) << "events go to every window";
    out.push_back({e.event, e.payload});
  }
  return out;
}

Json list(const std::vector<std::string>& items) { return Json(items); }

TEST(SecondInstance, FocusesMainThenEmitsDeepLinksInOrderThenTheArgumentList) {
  const std::string exe = "/usr/bin/kavomate";
  const std::string signin = "kavomate://auth/callback?ticket=abc&state=xyz";
  struct Case {
    std::string name;
    std::vector<std::string> argv;
    std::vector<Seen> expected;
  };
  const std::vector<Case> cases = {
      {"sign-in return", {exe, signin},
       {{"kavo://deeplink", Json(signin)}, {"kavo://second-instance", list({exe, signin})}}},
      {"two links", {exe, "kavomate://a", "--flag", "kavomate://b"},
       {{"kavo://deeplink", Json("kavomate://a")},
        {"kavo://deeplink", Json("kavomate://b")},
        {"kavo://second-instance", list({exe, "kavomate://a", "--flag", "kavomate://b"})}}},
      {"capital scheme", {exe, "KAVOMATE://auth/callback"},
       {{"kavo://second-instance", list({exe, "KAVOMATE://auth/callback"})}}},
      {"prefix only partly", {exe, "kavomate:/x", "kavomate:"},
       {{"kavo://second-instance", list({exe, "kavomate:/x", "kavomate:"})}}},
      {"program only", {exe}, {{"kavo://second-instance", list({exe})}}},
      {"no arguments", {}, {{"kavo://second-instance", Json::array()}}},
  };
  for (const auto& c : cases) {
    FakeApp app;
    // Starts minimised, so that a handler which also restored the window would show up below.
    app.fake_window("main")->set_minimized(true);
    handle_second_instance(app, c.argv, "/home/u");
    EXPECT_EQ(seen(app), c.expected) << c.name;
    const auto main = app.fake_window("main")->observed();
    EXPECT_EQ(main.calls, std::vector<std::string>{"set_focus"}) << c.name;  // no unminimize, no show
    EXPECT_TRUE(main.minimized) << c.name;
    EXPECT_TRUE(app.fake_window("popup")->observed().calls.empty()) << c.name;
  }
}

TEST(SecondInstance, WorksWithoutMainAndDespiteFailures) {
  // There is no main window to focus here, yet both events must still go out.
  FakeApp no_main({"popup"});
  handle_second_instance(no_main, {"exe", "kavomate://x"}, "");
  EXPECT_EQ(seen(no_main), (std::vector<Seen>{{"kavo://deeplink", Json("kavomate://x")},
                                               {"kavo://second-instance", list({"exe", "kavomate://x"})}}));

  FakeApp failing;
  failing.fake_window("main")->fail("set_focus", "not realised");
  failing.set_emit_failure("no pages");
  handle_second_instance(failing, {"exe", "kavomate://x"}, "");  // nothing raised
  EXPECT_EQ(failing.fake_window("main")->observed().calls, std::vector<std::string>{"set_focus"});
}

TEST(ForwardDeepLinks, EmitsEachNormalisedUrlOrNothing) {
  struct Case {
    std::string name;
    Json payload;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"one link", Json(R"(["kavomate://auth/callback?ticket=t&state=s"])"),
       {"kavomate://auth/callback?ticket=t&state=s"}},
      {"two links, normalised", Json(" [\"HTTPS://Example.COM\", \"  kavomate://a/b c \"] "),
       {"https://example.com/", "kavomate://a/b%20c"}},
      {"already an array", Json::array({"kavomate://x"}), {"kavomate://x"}},
      {"empty array", Json("[]"), {}},
      {"invalid json", Json(R"(["kavomate://x")"), {}},
      {"trailing text", Json(R"(["kavomate://x"] x)"), {}},
      {"not an array", Json(R"({"url": "kavomate://x"})"), {}},
      {"a string", Json(R"("kavomate://x")"), {}},
      {"element not text", Json(R"(["kavomate://x", 3])"), {}},
      {"element not a URL", Json(R"(["kavomate://x", "no scheme"])"), {}},
      {"bad host", Json(R"(["https://exa mple.com"])"), {}},
      {"number payload", Json(5), {}},
  };
  for (const auto& c : cases) {
    FakeApp app;
    forward_deep_links(app, c.payload);
    std::vector<Seen> expected;
    for (const auto& url : c.expected) expected.push_back({"kavo://deeplink", Json(url)});
    EXPECT_EQ(seen(app), expected) << c.name;
  }
}

TEST(ForwardDeepLinks, FailedEmissionIsIgnored) {
  FakeApp app;
  app.set_emit_failure("gone");
  // An exception leaving the call would fail the test, and neither of the two links may end up
  // recorded.
  forward_deep_links(app, Json(R"(["kavomate://x", "kavomate://y"])"));
  EXPECT_TRUE(app.events().empty());
}

}  // namespace
}  // namespace kavo::app
