// The hub window of the real program under Xvfb (no compositor): covered whole by another
// window its page is hidden, so it draws and animates nothing; uncovered it shows again.
#include <gtest/gtest.h>

#include <string>

#include "xvfb_support.hpp"

// After the project's headers: Xlib defines Status and other plain names as macros.
#include <X11/Xlib.h>
#undef Status

namespace {

using namespace kavo::test;

constexpr auto kHub = "kavo://localhost/index.html?mode=hub";

TEST(WindowVisibilityXvfb, ACoveredHubPageIsHiddenUntilUncovered) {
  Xvfb x;
  ASSERT_TRUE(x.start()) << "Xvfb did not start";
  Environment env;
  TargetedApp app;
  ASSERT_EQ(app.start(x.display, env, {"--automation"}), "");
  ASSERT_EQ(app.wd->attach(), "");
  ASSERT_TRUE(wait_until([&] { return app.wd->find_page(kHub).has_value(); }, 60s)) << "no hub page";
  const auto state = [&] { return app.wd->run("return document.visibilityState;"); };
  ASSERT_TRUE(wait_until([&] { return state() == Json("visible"); }, 30s)) << state().dump();

  Display* d = XOpenDisplay(x.display.c_str());
  ASSERT_NE(d, nullptr);
  // Without a window manager a new window lies above the others: this one covers the screen.
  XSetWindowAttributes a{};
  a.override_redirect = True;
  a.background_pixel = 0x202020;
  const auto screen = DefaultScreen(d);
  const ::Window cover =
      XCreateWindow(d, DefaultRootWindow(d), 0, 0, static_cast<unsigned>(DisplayWidth(d, screen)),
                    static_cast<unsigned>(DisplayHeight(d, screen)), 0, CopyFromParent, InputOutput, CopyFromParent,
                    CWOverrideRedirect | CWBackPixel, &a);
  XMapRaised(d, cover);
  XSync(d, False);
  EXPECT_TRUE(wait_until([&] { return state() == Json("hidden"); }, 30s)) << state().dump();

  XUnmapWindow(d, cover);
  XSync(d, False);
  EXPECT_TRUE(wait_until([&] { return state() == Json("visible"); }, 30s)) << state().dump();
  XDestroyWindow(d, cover);
  XCloseDisplay(d);
}

}  // namespace
