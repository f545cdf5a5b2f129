// Tool requests from the real program's hub page: the mute reaches the session's sound
// server, the overlay window is hidden and shown again, and quit ends the program with 0.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <optional>
#include <string>

#include "platform/pulse/pulse_daemon.hpp"
#include "support/app_session.hpp"
#include "util/json.hpp"

// Last: Xlib's macros would break the headers above.
#include <X11/Xlib.h>

namespace {

using namespace kavo::test;
using kavo::util::Json;

// Windows come and go while they are listed: a request about a gone one fails quietly.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// Whether a top-level window titled `title` is mapped and viewable.
bool viewable(Display* d, const std::string& title) {
  ::Window root, parent;
  ::Window* children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) return false;
  bool found = false;
  for (unsigned i = 0; i < n && !found; ++i) {
    char* name = nullptr;
    XWindowAttributes attrs{};
    if (XFetchName(d, children[i], &name) && name) {
      found = title == name && XGetWindowAttributes(d, children[i], &attrs) && attrs.map_state == IsViewable;
      XFree(name);
    }
  }
  if (children) XFree(children);
  return found;
}

Json dispatch(Driver& wd, const std::string& action) {
  return wd.run_async(invoke_script("dispatch_tool", {{"action", action}, {"params", Json::object()}, {"requestId", "r-1"}}));
}

TEST(ToolActionsXvfb, TheHubPageMutesHidesShowsAndQuits) {
  PulseDaemon daemon{two_mics_and_speakers()};
  ASSERT_TRUE(daemon.ready());
  Xvfb x;
  ASSERT_TRUE(x.start()) << "Xvfb did not start";
  XSetErrorHandler(ignore_x_error);
  Display* d = XOpenDisplay(x.display.c_str());
  ASSERT_NE(d, nullptr);
  Environment env;
  TargetedApp app;
  ASSERT_EQ(app.start(x.display, env, {"--automation"}, {{"PULSE_SERVER", daemon.server()}}), "");
  ASSERT_EQ(app.wd->attach(), "");
  ASSERT_EQ(open_hub_page(*app.wd, 90s), "");
  ASSERT_TRUE(wait_until([&] { return viewable(d, "Kavo Overlay"); }, 30s)) << "no overlay window";

  EXPECT_EQ(dispatch(*app.wd, "audio.mute_mic"), Json({{"ok", true}}));
  EXPECT_EQ(daemon.pactl({"get-source-mute", "@DEFAULT_SOURCE@"}).value_or(""), "Mute: yes\n");
  EXPECT_EQ(dispatch(*app.wd, "audio.unmute_mic"), Json({{"ok", true}}));
  EXPECT_EQ(daemon.pactl({"get-source-mute", "@DEFAULT_SOURCE@"}).value_or(""), "Mute: no\n");

  EXPECT_EQ(dispatch(*app.wd, "popup.hide"), Json({{"ok", true}}));
  EXPECT_TRUE(wait_until([&] { return !viewable(d, "Kavo Overlay"); }, 10s)) << "the overlay is still shown";
  EXPECT_EQ(dispatch(*app.wd, "popup.show"), Json({{"ok", true}}));
  EXPECT_TRUE(wait_until([&] { return viewable(d, "Kavo Overlay"); }, 10s)) << "the overlay is not shown again";
  EXPECT_EQ(dispatch(*app.wd, "popup.shows"), Json({{"ok", false}}));

  // The answer may not reach the page before the program ends: the call is not awaited.
  app.wd->run("window.__KAVO_SHELL__.invoke('dispatch_tool', {action: 'app.quit', params: {}}); return true;");
  const auto status = app.app.wait_exit(60s);
  XCloseDisplay(d);
  ASSERT_TRUE(status) << "the program did not end";
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
}

}  // namespace
