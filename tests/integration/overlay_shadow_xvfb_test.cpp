// The real program under Xvfb with a compositing manager that draws shadows, started before
// the program: another program's bright window lies under the overlay, and what shows through
// the overlay's transparent pixels and around its box keeps the colours those spots had before
// the program started (root-window screenshots), while the overlay's own pixels show on top.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "xvfb_support.hpp"

// After the project's headers: Xlib defines Status and other plain names as macros.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "support/x_windows.hpp"  // XWindows, Rect, Shot
#undef Status

namespace {

using namespace kavo::test;

constexpr int kScreenW = 1280, kScreenH = 800;
constexpr unsigned long kYellow = 0xffff00;  // the bright window's, on a 24-bit screen
constexpr Rgba kYellowPixel{0xff, 0xff, 0x00, 255};
// Around the overlay's box, where a compositor's shadow of it would fall (xcompmgr: 15 px
// up and left, a blur of 12 px; picom alike).
constexpr int kBand = 40;

bool same_colour(const Rgba& p, const Rgba& q) { return p.r == q.r && p.g == q.g && p.b == q.b; }

// What the screen shows in and around the overlay at `box`, against `before`: the spots
// that changed, where nothing of the overlay is drawn (outside its box, or under its fully
// transparent pixels in `own`); and how many of its opaque pixels show on the screen.
struct Comparison {
  int changed = 0, opaque_shown = 0;
  std::string first;  // the first changed spot, for a failure's message
};

Comparison compare(const Shot& before, const Shot& screen, const Shot& own, const Rect& box) {
  Comparison c;
  for (int y = std::max(0, box.y - kBand); y < std::min(screen.h, box.y + box.h + kBand); ++y)
    for (int x = std::max(0, box.x - kBand); x < std::min(screen.w, box.x + box.w + kBand); ++x) {
      const bool inside = x >= box.x && x < box.x + box.w && y >= box.y && y < box.y + box.h;
      const int a = inside ? own.at(x - box.x, y - box.y).a : 0;
      if (a == 255 && !same_colour(screen.at(x, y), kYellowPixel)) ++c.opaque_shown;
      if (a != 0 || same_colour(screen.at(x, y), before.at(x, y))) continue;
      if (c.changed++ == 0) {
        std::ostringstream out;
        const auto hex = [](const Rgba& p) { return (p.r << 16) | (p.g << 8) | p.b; };
        out << x << "," << y << (inside ? " (under the overlay)" : " (beside the overlay)") << ": " << std::hex
            << hex(before.at(x, y)) << " before, " << hex(screen.at(x, y)) << " now";
        c.first = out.str();
      }
    }
  return c;
}

struct Case {
  const char* name;
  std::vector<std::string> compositor;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class OverlayShadowXvfb : public ::testing::TestWithParam<Case> {};

TEST_P(OverlayShadowXvfb, WhatLiesUnderTheOverlaysTransparentPartKeepsItsColours) {
  Xvfb x;
  ASSERT_TRUE(x.start()) << "Xvfb did not start";
  XSetErrorHandler(ignore_x_error);
  Display* d = XOpenDisplay(x.display.c_str());
  ASSERT_NE(d, nullptr);
  Child compositor(GetParam().compositor, {{"DISPLAY", x.display}});
  ASSERT_TRUE(compositor.running()) << GetParam().name << " did not start";
  const Atom cm = XInternAtom(d, "_NET_WM_CM_S0", False);
  ASSERT_TRUE(wait_until([&] { return XGetSelectionOwner(d, cm) != None; }, 10s)) << "no compositing manager";

  // Another program's window of the screen's size, in one bright colour.
  const ::Window bright =
      XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, kScreenW, kScreenH, 0, 0, kYellow);
  XStoreName(d, bright, "Bright");
  XMapWindow(d, bright);
  XSync(d, False);
  const Rect screen_rect{0, 0, kScreenW, kScreenH};
  ASSERT_TRUE(wait_until([&] { return share_not_colour(d, screen_rect, kYellow) == 0.0; }, 10s))
      << "the bright window does not show";
  const auto before = grab(d, DefaultRootWindow(d));
  ASSERT_TRUE(before.has_value());

  Environment env;
  const LogOnFailure log{env.home.path() / "app.log"};
  Child app = start_program(x.display, env, log);
  ASSERT_TRUE(app.running());
  XWindows windows(x.display);
  std::optional<Rect> box;
  ASSERT_TRUE(wait_until(
      [&] {
        box = windows.rect("Kavo Overlay");
        return box && box->viewable;
      },
      90s))
      << "the overlay did not appear";
  const auto overlay = windows.find("Kavo Overlay");
  ASSERT_TRUE(overlay.has_value());
  // Over the hub, which lies where the program's first window goes; the overlay keeps on top.
  ASSERT_TRUE(wait_until([&] { return windows.rect("Kavo Hub").has_value(); }, 60s)) << "no hub window";
  XRaiseWindow(d, bright);
  XSync(d, False);

  // The overlay draws its page (the orb and its hint are opaque) and shows above the bright
  // window; then nothing else of the screen has changed.
  Comparison last;
  const bool unchanged = wait_until(
      [&] {
        const auto own = grab(d, *overlay);
        const auto screen = grab(d, DefaultRootWindow(d));
        if (!own || !screen || own->w != box->w || own->h != box->h) return false;
        last = compare(*before, *screen, *own, *box);
        return last.opaque_shown > 0 && last.changed == 0;
      },
      30s);
  EXPECT_GT(last.opaque_shown, 0) << "the overlay's own pixels never showed";
  EXPECT_TRUE(unchanged) << last.changed << " spots in and around the overlay at " << *box
                         << " changed colour; the first: " << last.first;
  XCloseDisplay(d);
}

INSTANTIATE_TEST_SUITE_P(
    Compositors, OverlayShadowXvfb,
    ::testing::Values(Case{"xcompmgr", {"xcompmgr", "-c"}},
                      // Its defaults otherwise (no user's config file); it warns on stderr
                      // of every event of an extension it does not know.
                      Case{"picom", {"sh", "-c", "exec picom --backend xrender --shadow --config /dev/null 2>/dev/null"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
