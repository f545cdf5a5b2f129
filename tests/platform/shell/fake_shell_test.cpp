// The fake App's key filter, which the feature tests drive.
#include "platform/fake/fake_app.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kavo::platform::fake::FakeApp;
using kavo::platform::shell::KeyEvent;
using kavo::platform::shell::KeyModifiers;

constexpr std::uint32_t kA = 0x61, kB = 0x62;

TEST(FakeShell, TheKeyFilterIsReplacedAndClearedAndSeesTheWholeEvent) {
  FakeApp app;
  EXPECT_FALSE(app.press_key("main", kA)) << "nothing is withheld without a filter";

  std::vector<KeyEvent> seen;
  app.set_key_filter([&](const KeyEvent& e) {
    seen.push_back(e);
    return e.keysym == kA;
  });
  EXPECT_TRUE(app.press_key("main", kA, {.ctrl = true}, true));
  EXPECT_FALSE(app.press_key("popup", kB));
  EXPECT_TRUE(app.send_key({"main", false, 38, kA, {}, false}));
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].label, "main");
  EXPECT_TRUE(seen[0].pressed);
  EXPECT_EQ(seen[0].modifiers, (KeyModifiers{.ctrl = true}));
  EXPECT_TRUE(seen[0].repeat);
  EXPECT_FALSE(seen[2].pressed);
  EXPECT_EQ(seen[2].keycode, 38u);

  app.set_key_filter([](const KeyEvent& e) { return e.keysym == kB; });  // replaces the first
  EXPECT_FALSE(app.press_key("main", kA));
  EXPECT_TRUE(app.press_key("main", kB));
  EXPECT_EQ(seen.size(), 3u);

  app.set_key_filter({});
  EXPECT_FALSE(app.has_key_filter());
  EXPECT_FALSE(app.press_key("main", kB));
}

}  // namespace
