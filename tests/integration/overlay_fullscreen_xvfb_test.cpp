// The real program under Xvfb with a window manager from Debian: another program's window
// fills the screen (_NET_WM_STATE_FULLSCREEN) and has the keyboard focus. The overlay's
// pixels show above it on the root window, when the overlay appears, when that window is
// raised or shown again, and when the push-to-talk key changes the overlay's state; the
// focus never leaves the fullscreen window. The overlay first shows in the bottom-right
// corner of the work area.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "xvfb_support.hpp"

// After the project's headers: Xlib defines Status and other plain names as macros.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "support/x_fullscreen.hpp"  // FullscreenProgram
#include "support/x_keyboard.hpp"    // WindowManager
#include "support/x_windows.hpp"     // Rect
#undef Status

namespace {

using namespace kavo::test;

constexpr auto kStartTimeout = 90s;
constexpr int kScreenW = 1280, kScreenH = 800;
constexpr unsigned long kRed = 0xff0000;  // the fullscreen window's colour on a 24-bit screen

// Of the pixels of the root window inside `r`, the share that is not the fullscreen
// window's red: the overlay's own pixels (without a compositor its transparent ones are
// black), so near 1 when it lies above, 0 when the red window covers it.
double share_not_red(Display* d, const Rect& r) { return share_not_colour(d, r, kRed); }

// Where the window titled `title` lies on the screen, found at any depth (a window manager
// puts the windows it manages into frames of its own).
std::optional<Rect> rect_of(Display* d, const char* title, ::Window from = 0) {
  if (!from) from = DefaultRootWindow(d);
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, from, &root, &parent, &children, &n)) return std::nullopt;
  std::optional<Rect> found;
  for (unsigned i = 0; i < n && !found; ++i) {
    char* name = nullptr;
    if (XFetchName(d, children[i], &name) && name) {
      if (std::string(name) == title) {
        XWindowAttributes a{};
        int x = 0, y = 0;
        ::Window child = 0;
        XGetWindowAttributes(d, children[i], &a);
        XTranslateCoordinates(d, children[i], root, 0, 0, &x, &y, &child);
        found = Rect{x, y, a.width, a.height, a.map_state == IsViewable};
      }
      XFree(name);
    }
    if (!found) found = rect_of(d, title, children[i]);
  }
  if (children) XFree(children);
  return found;
}

// The work area the window manager announces (_NET_WORKAREA of the first desktop).
std::optional<Rect> work_area(Display* d) {
  Atom type = 0;
  int format = 0;
  unsigned long n = 0, left = 0;
  unsigned char* data = nullptr;
  std::optional<Rect> out;
  if (XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_WORKAREA", False), 0, 4, False, XA_CARDINAL,
                         &type, &format, &n, &left, &data) == Success &&
      n == 4) {
    const auto* v = reinterpret_cast<const long*>(data);
    out = Rect{static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]), static_cast<int>(v[3])};
  }
  if (data) XFree(data);
  return out;
}

// The first title at or below `w` (a manager's frame holds the titled window).
std::string title_within(Display* d, ::Window w, int depth = 0) {
  char* name = nullptr;
  if (XFetchName(d, w, &name) && name) {
    std::string out(name);
    XFree(name);
    return out;
  }
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  std::string out;
  if (depth < 3 && XQueryTree(d, w, &root, &parent, &children, &n))
    for (unsigned i = 0; i < n && out.empty(); ++i) out = title_within(d, children[i], depth + 1);
  if (children) XFree(children);
  return out;
}

// For a failure's message: the root's viewable children from the top (an override-
// redirect one marked "unmanaged") and the window with the keyboard focus.
std::string stacking_of(Display* d) {
  std::ostringstream out;
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  out << "from the top:";
  if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n))
    for (unsigned i = n; i-- > 0;) {
      XWindowAttributes a{};
      if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable) continue;
      out << " [" << title_within(d, children[i]) << (a.override_redirect ? ", unmanaged " : " ") << a.width << "x"
          << a.height << "+" << a.x << "+" << a.y << "]";
    }
  if (children) XFree(children);
  ::Window focus = 0;
  int revert = 0;
  XGetInputFocus(d, &focus, &revert);
  out << "; focus: " << (focus > PointerRoot ? title_within(d, focus) : std::string("none"));
  return out.str();
}

struct Case {
  const char* name;
  std::vector<std::string> wm;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class OverlayFullscreenXvfb : public ::testing::TestWithParam<Case> {};

TEST_P(OverlayFullscreenXvfb, TheOverlayShowsAboveAFocusedFullscreenWindowAndNeverTakesTheFocus) {
  Xvfb x;
  ASSERT_TRUE(x.start()) << "Xvfb did not start";
  Environment env;
  WindowManager wm;
  ASSERT_TRUE(wm.start(GetParam().wm, x.display, env)) << GetParam().name << " did not start";
  const LogOnFailure log{env.home.path() / "app.log"};
  Child app = start_program(x.display, env, log);
  ASSERT_TRUE(app.running());
  XSetErrorHandler(ignore_x_error);  // windows come and go while the tree is read
  Display* d = XOpenDisplay(x.display.c_str());
  ASSERT_NE(d, nullptr);
  const auto state = [&] {
    std::string s = stacking_of(d);
    if (app.wait_exit(0ms)) s += "; the program has ended";
    if (wm.child.wait_exit(0ms)) s += "; the window manager has ended";
    return s;
  };

  // First shown in the bottom-right corner of the work area, 24 px in.
  std::optional<Rect> overlay;
  ASSERT_TRUE(wait_until(
      [&] {
        overlay = rect_of(d, "Kavo Overlay");
        return overlay && overlay->viewable;
      },
      kStartTimeout))
      << "the overlay did not appear";
  ASSERT_TRUE(wait_until([&] { return fs::exists(env.scheme_entry()); }, kStartTimeout));
  const auto area = work_area(d).value_or(Rect{0, 0, kScreenW, kScreenH});
  EXPECT_EQ(*overlay, (Rect{area.x + area.w - 430 - 24, area.y + area.h - 520 - 24, 430, 520})) << *overlay;

  FullscreenProgram game(x.display, kRed);
  ASSERT_TRUE(game.ok());
  ASSERT_TRUE(game.show()) << "the fullscreen window did not cover the screen; " << state();
  ASSERT_TRUE(wait_until([&] { return game.focused(); }, 10s)) << state();
  const auto above = [&](const char* when) -> ::testing::AssertionResult {
    if (wait_until([&] { return share_not_red(d, *overlay) > 0.95; }, 10s)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << when << ": " << share_not_red(d, *overlay)
                                         << " of the overlay is not red; " << state();
  };
  EXPECT_TRUE(above("the game shown"));
  // The rest of the screen is the game's, once the manager has raised it.
  EXPECT_TRUE(wait_until([&] { return share_not_red(d, Rect{0, 0, 400, 300}) == 0.0; }, 10s)) << state();

  // Raised and focused again, shown again: the overlay stays above it.
  game.activate();
  EXPECT_TRUE(above("the game raised"));
  ASSERT_TRUE(game.hide()) << "the window manager did not let the window go; " << state();
  ASSERT_TRUE(game.show()) << "the fullscreen window did not cover the screen again; " << state();
  EXPECT_TRUE(above("the game shown again"));
  EXPECT_TRUE(wait_until([&] { return game.focused(); }, 10s)) << state();

  // The push-to-talk key changes the overlay's state; the game keeps the keyboard.
  const auto kc = [&](KeySym s) { return XKeysymToKeycode(d, s); };
  XTestFakeKeyEvent(d, kc(XK_Control_L), True, CurrentTime);
  XTestFakeKeyEvent(d, kc(XK_space), True, CurrentTime);
  XSync(d, False);
  EXPECT_TRUE(above("the key held"));
  XTestFakeKeyEvent(d, kc(XK_space), False, CurrentTime);
  XTestFakeKeyEvent(d, kc(XK_Control_L), False, CurrentTime);
  XSync(d, False);
  EXPECT_TRUE(above("the key let go"));
  EXPECT_TRUE(game.focused()) << state();
  XCloseDisplay(d);
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, OverlayFullscreenXvfb,
                         ::testing::Values(Case{"openbox", {"sh", "-c", "exec openbox --sm-disable 2>/dev/null"}},
                                           Case{"fluxbox", {"sh", "-c", "exec fluxbox 2>/dev/null"}},
                                           // Its frames are override-redirect windows.
                                           Case{"icewm", {"sh", "-c", "exec icewm 2>/dev/null"}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
