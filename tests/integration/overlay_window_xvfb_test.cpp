// The overlay's X window in the real program under Xvfb: it rests where the user drops it
// and where a stored position puts it, partly above the top of the screen included; it
// answers a window that raises itself on every restack without taking turns with it as
// fast as the server allows, and lies on top again once that window stops; and after the
// window manager is replaced under the running program it shows above the new manager's
// windows.
#include <gtest/gtest.h>

#include <poll.h>

#include <atomic>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include "xvfb_support.hpp"

// After the project's headers: Xlib defines Status and other plain names as macros.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>

#include "support/x_keyboard.hpp"  // WindowManager
#include "support/x_windows.hpp"   // XWindows, Rect
#undef Status

namespace {

using namespace kavo::test;

constexpr auto kOverlayPage = "kavo://localhost/index.html?mode=overlay";
constexpr auto kOverlayTitle = "Kavo Overlay";
constexpr int kScreenW = 1280, kScreenH = 800;
constexpr unsigned long kRed = 0xff0000;

// Whether `ours` lies above `other` among the root's children.
bool stacked_above(Display* d, ::Window ours, ::Window other) {
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) return false;
  int at_ours = -1, at_other = -1;
  for (unsigned i = 0; i < n; ++i) {
    if (children[i] == ours) at_ours = static_cast<int>(i);
    if (children[i] == other) at_other = static_cast<int>(i);
  }
  if (children) XFree(children);
  return at_ours > at_other && at_other >= 0;
}

// Of the root window's pixels inside `r`, the share that is not red (every 4th pixel).
double share_not_red(Display* d, const Rect& r) { return share_not_colour(d, r, kRed); }

// A red window of the screen's size on a connection of its own, run on a thread: while
// `fighting`, it raises itself whenever another window is configured (restacked, moved).
class Fighter {
public:
  explicit Fighter(const std::string& display) : thread_([this, display] { run(display); }) {}
  ~Fighter() {
    quit_ = true;
    thread_.join();
  }
  ::Window window() const { return window_; }
  void stop_fighting() { fighting_ = false; }

private:
  void run(const std::string& display) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return;
    const ::Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, kScreenW, kScreenH, 0, 0, kRed);
    XStoreName(d, w, "Fighter");
    XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
    XMapRaised(d, w);
    XSync(d, False);
    window_ = w;
    while (!quit_) {
      pollfd p{ConnectionNumber(d), POLLIN, 0};
      ::poll(&p, 1, 50);
      while (XPending(d)) {
        XEvent e;
        XNextEvent(d, &e);
        if (fighting_ && e.type == ConfigureNotify && e.xconfigure.window != w) {
          XRaiseWindow(d, w);
          XFlush(d);
        }
      }
    }
    XCloseDisplay(d);
  }
  std::atomic<bool> quit_{false}, fighting_{true};
  std::atomic<::Window> window_{0};
  std::thread thread_;
};

TEST(OverlayWindowXvfb, AWindowThatRaisesItselfOnEveryRestackIsAnsweredSlowlyAndCoveredOnceItStops) {
  Xvfb x;
  ASSERT_TRUE(x.start()) << "Xvfb did not start";
  Environment env;
  const LogOnFailure log{env.home.path() / "app.log"};
  Child app = start_program(x.display, env, log);
  ASSERT_TRUE(app.running());
  XWindows windows(x.display);
  std::optional<::Window> overlay;
  ASSERT_TRUE(wait_until(
      [&] {
        overlay = windows.find(kOverlayTitle);
        const auto r = windows.rect(kOverlayTitle);
        return overlay && r && r->viewable;
      },
      90s))
      << "the overlay did not appear";

  // Every raise of the overlay is a ConfigureNotify of it on the root.
  Display* d = XOpenDisplay(x.display.c_str());
  ASSERT_NE(d, nullptr);
  XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
  XSync(d, False);
  Fighter fighter(x.display);
  ASSERT_TRUE(wait_until([&] { return fighter.window() != 0; }, 10s)) << "the fighting window did not start";
  const auto raises_within = [&](std::chrono::milliseconds span) {
    int raises = 0;
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
      pollfd p{ConnectionNumber(d), POLLIN, 0};
      ::poll(&p, 1, 20);
      while (XPending(d)) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == ConfigureNotify && e.xconfigure.window == *overlay) ++raises;
      }
    }
    return raises;
  };
  // The overlay answers at all (it lies on top for a moment, then the fighter wins again).
  ASSERT_GT(raises_within(3s), 0) << "the overlay never raised itself over the fighting window";
  // Taking turns as fast as the server allows would be hundreds a second; backing off
  // to a raise a second or so is a handful.
  const int raises = raises_within(5s);
  EXPECT_LE(raises, 20) << "raises in 5 s against a window that raises itself on every restack";

  fighter.stop_fighting();
  EXPECT_TRUE(wait_until([&] { return stacked_above(d, *overlay, fighter.window()); }, 10s))
      << "the overlay is not on top after the fighting window stopped";
  XCloseDisplay(d);
}

// The overlay page driven over WebDriver, under no window manager.
class OverlayPlacementXvfb : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(x.start()) << "Xvfb did not start";
    d = XOpenDisplay(x.display.c_str());
    ASSERT_NE(d, nullptr);
    windows.emplace(x.display);
    ASSERT_EQ(app.start(x.display, env, {"--automation"}), "");
    ASSERT_EQ(app.wd->attach(), "");
    ASSERT_TRUE(wait_until([&] { return app.wd->find_page(kOverlayPage).has_value(); }, 60s)) << "no overlay page";
    ASSERT_TRUE(orb_shown()) << "no orb on the overlay page";
  }
  void TearDown() override {
    if (d) XCloseDisplay(d);
  }

  bool orb_shown() {
    return wait_until(
        [&] { return app.wd->run("return document.querySelector('.concept-orb') !== null;") == Json(true); }, 30s);
  }
  std::optional<Rect> overlay() { return windows->rect(kOverlayTitle); }
  // The orb's centre in the window (CSS pixels are window pixels under Xvfb).
  std::pair<int, int> orb_centre() {
    const auto c = app.wd->run(
        "const r = document.querySelector('.concept-orb').getBoundingClientRect();"
        "return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];");
    if (!c.is_array() || c.size() != 2) return {-1, -1};
    return {c[0].get<int>(), c[1].get<int>()};
  }
  Json stored() { return app.wd->run("return localStorage.getItem('kavo.overlay.popup_window_pos.v1');"); }

  Xvfb x;
  Display* d = nullptr;
  Environment env;
  TargetedApp app;
  std::optional<XWindows> windows;
};

TEST_F(OverlayPlacementXvfb, ADropPartlyAboveTheTopOfTheScreenIsKept) {
  std::optional<Rect> start;
  ASSERT_TRUE(wait_until([&] { return (start = overlay()) && start->viewable; }, 30s)) << "no overlay window";
  const auto [ox, oy] = orb_centre();
  ASSERT_GE(ox, 0) << "no orb box";
  const int px = start->x + ox, py = start->y + oy;
  constexpr int kTop = -44;  // where the window's top is dropped
  XTestFakeMotionEvent(d, -1, px, py, CurrentTime);
  XFlush(d);
  // Over the orb the window takes the mouse (elsewhere it lets it through).
  const auto popup = windows->find(kOverlayTitle);
  ASSERT_TRUE(popup.has_value());
  ASSERT_TRUE(wait_until(
      [&] {
        int count = 0, ordering = 0;
        XRectangle* rects = XShapeGetRectangles(d, *popup, ShapeInput, &count, &ordering);
        if (rects) XFree(rects);
        return count > 0;
      },
      10s))
      << "the window does not take the mouse over the orb";
  XTestFakeButtonEvent(d, 1, True, CurrentTime);
  XFlush(d);
  // The page starts the move on the press, a moment later: the pointer keeps moving a
  // little, as a hand's does (up to 40 px up and back), until the window follows it.
  int pointer_y = py, nudges = 0;
  const auto point = [&](int y) {
    pointer_y = y;
    XTestFakeMotionEvent(d, -1, px, pointer_y, CurrentTime);
    XFlush(d);
  };
  std::optional<Rect> now;
  const bool moving = wait_until(
      [&] {
        point(py - 2 * (1 + nudges++ % 20));
        now = overlay();
        return now && now->y != start->y;
      },
      20s);
  // Once it has caught up with the pointer, the pointer goes to where the top is at kTop.
  bool followed = false;
  if (moving && wait_until(
                    [&] {
                      const auto a = overlay();
                      std::this_thread::sleep_for(100ms);  // the window follows the pointer every 10 ms
                      now = overlay();
                      return a && now && a->y == now->y;
                    },
                    10s)) {
    point(pointer_y + kTop - now->y);
    followed = wait_until([&] { return (now = overlay()) && now->y == kTop; }, 10s);
  }
  XTestFakeButtonEvent(d, 1, False, CurrentTime);
  XFlush(d);
  ASSERT_TRUE(moving) << "the window did not follow the pointer";
  ASSERT_TRUE(followed) << "the dragged window did not reach y " << kTop << "; it is at "
                        << (now ? now->y : 99999);
  const std::string want = "{\"x\":" + std::to_string(start->x) + ",\"y\":" + std::to_string(kTop) + "}";
  EXPECT_TRUE(wait_until([&] { return stored() == Json(want); }, 10s)) << "stored: " << stored().dump();
  now = overlay();
  ASSERT_TRUE(now.has_value());
  EXPECT_EQ(now->y, kTop) << "the window moved after the drop: " << *now;
}

TEST_F(OverlayPlacementXvfb, AStoredPositionIsRestoredWhereItShowsElseBroughtOntoTheScreen) {
  struct Case {
    const char* name;
    int x, y;
    Rect want;
  };
  const Case cases[] = {
      {"top above the screen's top", 600, -60, {600, -60, 430, 520}},
      {"inside", 100, 150, {100, 150, 430, 520}},
      {"wholly off every monitor: 24 px in", -2000, -2000, {24, 24, 430, 520}},
  };
  for (const auto& c : cases) {
    // Written as the page goes, after any move event still on its way has saved the last case's place.
    app.wd->run("addEventListener('pagehide', () => localStorage.setItem('kavo.overlay.popup_window_pos.v1', "
                "JSON.stringify({x: " + std::to_string(c.x) + ", y: " + std::to_string(c.y) + "}))); location.reload();");
    app.wd->renew_if_dropped();
    ASSERT_TRUE(app.wd->find_page(kOverlayPage).has_value()) << c.name;
    std::optional<Rect> now;
    EXPECT_TRUE(wait_until([&] { return (now = overlay()) && *now == c.want; }, 30s))
        << c.name << ": the window is at " << (now ? *now : Rect{});
  }
}

// A window manager replaced under the running program: fluxbox ends, icewm (whose frames
// are override-redirect windows) takes over and puts its frames over everything.
TEST(OverlayWindowManagerXvfb, TheOverlayShowsAboveTheWindowsOfANewWindowManager) {
  Xvfb x;
  ASSERT_TRUE(x.start()) << "Xvfb did not start";
  Environment env;
  auto first = std::make_unique<WindowManager>();
  ASSERT_TRUE(first->start({"sh", "-c", "exec fluxbox 2>/dev/null"}, x.display, env)) << "fluxbox did not start";
  const LogOnFailure log{env.home.path() / "app.log"};
  Child app = start_program(x.display, env, log);
  ASSERT_TRUE(app.running());
  XSetErrorHandler(ignore_x_error);
  XWindows windows(x.display);
  std::optional<Rect> at;
  ASSERT_TRUE(wait_until([&] { return (at = windows.rect(kOverlayTitle)) && at->viewable; }, 90s))
      << "the overlay did not appear";

  // Another program's red window over the whole screen.
  Display* d = XOpenDisplay(x.display.c_str());
  ASSERT_NE(d, nullptr);
  const ::Window red = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, kScreenW, kScreenH, 0, 0, kRed);
  XStoreName(d, red, "Red");
  XMapRaised(d, red);
  XSync(d, False);
  const auto overlay_shows = [&] {
    return wait_until(
        [&] {
          at = windows.rect(kOverlayTitle);
          return at && at->viewable && share_not_red(d, *at) > 0.95;
        },
        20s);
  };
  // Held by a window manager: inside its frame, and shown.
  const auto framed = [&] {
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, red, &root, &parent, &children, &n)) return false;
    if (children) XFree(children);
    XWindowAttributes a{};
    return parent != root && XGetWindowAttributes(d, red, &a) && a.map_state == IsViewable;
  };
  const auto red_state = [&] {
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    XQueryTree(d, red, &root, &parent, &children, &n);
    if (children) XFree(children);
    XWindowAttributes a{};
    XGetWindowAttributes(d, red, &a);
    return std::string(parent == root ? "in the root" : "in a frame") + ", map state " + std::to_string(a.map_state);
  };
  ASSERT_TRUE(wait_until(framed, 20s)) << "fluxbox did not frame the red window (" << red_state() << ")";
  ASSERT_TRUE(overlay_shows()) << "under fluxbox the overlay is covered: "
                               << (at ? share_not_red(d, *at) : 0.0) << " of it is not red";

  const auto manager_check = [&] {
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, left = 0;
    unsigned char* data = nullptr;
    ::Window w = 0;
    if (XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False), 0, 1, False,
                           XA_WINDOW, &type, &format, &n, &left, &data) == Success &&
        data && n == 1)
      w = *reinterpret_cast<const ::Window*>(data);
    if (data) XFree(data);
    return w;
  };
  const ::Window fluxbox_check = manager_check();
  first.reset();  // fluxbox ends (its announcement stays on the root)
  WindowManager second;
  const auto icewm_log = env.home.path() / "icewm.log";
  ASSERT_TRUE(second.start({"sh", "-c", "exec icewm 2>>\"$0\"", icewm_log.string()}, x.display, env))
      << "icewm did not start";
  ASSERT_TRUE(wait_until([&] { return manager_check() != fluxbox_check && manager_check() != 0; }, 20s))
      << "icewm did not announce itself";
  // icewm frames the red window (and the hub) anew, above the overlay; the overlay lies above them.
  ASSERT_TRUE(wait_until(framed, 20s)) << "icewm did not frame the red window (" << red_state() << "); "
                                       << (second.child.wait_exit(0ms) ? "icewm has ended: " : "icewm runs: ")
                                       << std::ifstream(icewm_log).rdbuf();
  EXPECT_TRUE(overlay_shows()) << "after the new window manager the overlay is covered: "
                               << (at ? share_not_red(d, *at) : 0.0) << " of it is not red; "
                               << (app.wait_exit(0ms) ? "the program has ended" : "the program runs");
  XCloseDisplay(d);
}

}  // namespace
