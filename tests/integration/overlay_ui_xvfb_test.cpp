// The overlay page of the real program under Xvfb with a compositing manager: the
// popup window's own pixels (read with XGetImage) are transparent around the orb and
// hold the orb's colours, and the rectangle the page reports reaches the native
// click-through (the window's input shape follows the XTest pointer). The overlay
// needs no sign-in. The screenshot is kept under Testing/artefacts/ of the build folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "xvfb_support.hpp"

// After the project's headers: Xlib defines Status and other plain names as macros.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>

#include "support/x_windows.hpp"  // Rgba, Shot, grab
#undef Status

namespace {

using namespace kavo::test;

constexpr auto kOverlay = "kavo://localhost/index.html?mode=overlay";
constexpr int kPopupW = 430;
constexpr int kPopupH = 520;

// The overlay's top-level X window: viewable, 430 × 520 and 32 bits deep.
std::optional<::Window> find_popup(Display* d) {
  ::Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(d, root, &root, &parent, &children, &count)) return std::nullopt;
  std::optional<::Window> found;
  for (unsigned int i = 0; i < count && !found; ++i) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d, children[i], &a)) continue;
    if (a.map_state == IsViewable && a.width == kPopupW && a.height == kPopupH && a.depth == 32) found = children[i];
  }
  if (children) XFree(children);
  return found;
}

// Opaque pixels near a colour.
int count_near(const Shot& s, Rgba c, int tolerance) {
  int n = 0;
  for (const auto& p : s.px)
    if (p.a >= 200 && std::abs(p.r - c.r) <= tolerance && std::abs(p.g - c.g) <= tolerance &&
        std::abs(p.b - c.b) <= tolerance)
      ++n;
  return n;
}

// A PAM (RGB_ALPHA) file any image tool reads.
void save_pam(const Shot& s, const fs::path& file) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  out << "P7\nWIDTH " << s.w << "\nHEIGHT " << s.h << "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  for (const auto& p : s.px) {
    const char bytes[4] = {static_cast<char>(p.r), static_cast<char>(p.g), static_cast<char>(p.b),
                           static_cast<char>(p.a)};
    out.write(bytes, 4);
  }
}

int input_rects(Display* d, ::Window w) {
  int count = 0, ordering = 0;
  XRectangle* rects = XShapeGetRectangles(d, w, ShapeInput, &count, &ordering);
  if (rects) XFree(rects);
  return count;
}

class OverlayUiXvfb : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(x.start()) << "Xvfb did not start";
    d = XOpenDisplay(x.display.c_str());
    ASSERT_NE(d, nullptr);
    compositor = Child({"xcompmgr", "-n"}, {{"DISPLAY", x.display}});
    ASSERT_TRUE(compositor.running()) << "xcompmgr did not start";
    const Atom cm = XInternAtom(d, "_NET_WM_CM_S0", False);
    ASSERT_TRUE(wait_until([&] { return XGetSelectionOwner(d, cm) != None; }, 10s)) << "no compositing manager";

    ASSERT_EQ(app.start(x.display, env, {"--automation"}), "");
    ASSERT_EQ(app.wd->attach(), "");
    ASSERT_TRUE(wait_until([&] { return app.wd->find_page(kOverlay).has_value(); }, 60s)) << "no overlay page";
    ASSERT_TRUE(wait_for_page("return document.querySelector('.concept-overlay-orb-button') !== null;"))
        << "no orb on the overlay page";
    ASSERT_TRUE(wait_until(
        [&] {
          popup = find_popup(d);
          return popup.has_value();
        },
        30s))
        << "no 32-bit overlay window of 430 x 520";
  }

  void TearDown() override {
    if (d) XCloseDisplay(d);
  }

  bool wait_for_page(const std::string& script, std::chrono::milliseconds timeout = 30s) {
    return wait_until([&] { return app.wd->run(script) == Json(true); }, timeout);
  }

  void move_pointer(int x_root, int y_root) {
    XTestFakeMotionEvent(d, -1, x_root, y_root, CurrentTime);
    XFlush(d);
  }

  bool shape_becomes(bool click_through) {
    return wait_until([&] { return (input_rects(d, *popup) == 0) == click_through; }, 10s);
  }

  // The window's origin on the screen.
  std::pair<int, int> origin() {
    int ox = 0, oy = 0;
    ::Window child = 0;
    XTranslateCoordinates(d, *popup, DefaultRootWindow(d), 0, 0, &ox, &oy, &child);
    return {ox, oy};
  }

  // The orb's centre in the page's CSS pixels (one per window pixel under Xvfb).
  std::pair<int, int> orb_centre() {
    const auto c = app.wd->run(
        "const r = document.querySelector('.concept-orb').getBoundingClientRect();"
        "return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];");
    if (!c.is_array() || c.size() != 2) return {-1, -1};
    return {c[0].get<int>(), c[1].get<int>()};
  }

  Xvfb x;
  Display* d = nullptr;
  Child compositor;
  Environment env;
  TargetedApp app;
  std::optional<::Window> popup;
};

TEST_F(OverlayUiXvfb, TheWindowIsTransparentAroundTheDrawnOrb) {
  // The speaking orb: its emitter and glow are lime.
  app.wd->run("localStorage.setItem('kavo.debug_orb_state', 'speaking'); location.reload();");
  app.wd->renew_if_dropped();
  ASSERT_TRUE(app.wd->find_page(kOverlay).has_value());
  ASSERT_TRUE(wait_for_page("return document.querySelector('.ko-emitter') !== null;")) << "no speaking orb";

  const Rgba lime{0xb6, 0xe3, 0x6b, 255};
  std::optional<Shot> shot;
  const bool drawn = wait_until(
      [&] {
        shot = grab(d, *popup);
        return shot && count_near(*shot, lime, 28) >= 12;
      },
      30s);
  ASSERT_TRUE(shot.has_value()) << "XGetImage of the overlay failed";
  save_pam(*shot, fs::path(KAVO_BINARY_DIR) / "Testing" / "artefacts" / "overlay_ui_speaking.pam");
  EXPECT_TRUE(drawn) << "too few orb-coloured pixels: " << count_near(*shot, lime, 28);

  for (const auto& [cx, cy] : std::vector<std::pair<int, int>>{
           {0, 0}, {shot->w - 1, 0}, {0, shot->h - 1}, {shot->w - 1, shot->h - 1}, {shot->w / 2, 10}}) {
    EXPECT_EQ(shot->at(cx, cy).a, 0) << "pixel " << cx << "," << cy << " is not transparent";
  }
  // The orb sits in the bottom-right corner, 38 px in; the white ring shows there.
  const auto [ox, oy] = orb_centre();
  ASSERT_GE(ox, 0);
  int opaque_near_orb = 0;
  for (int y = oy - 30; y <= oy + 30; ++y)
    for (int x = ox - 30; x <= ox + 30; ++x)
      if (x >= 0 && y >= 0 && x < shot->w && y < shot->h && shot->at(x, y).a > 200) ++opaque_near_orb;
  EXPECT_GT(opaque_near_orb, 100) << "the orb's area is empty";
  // The ring is white under its lime glow.
  EXPECT_GT(count_near(*shot, {230, 230, 230, 255}, 30), 40) << "no white ring";
}

TEST_F(OverlayUiXvfb, TheReportedRectReachesTheClickThrough) {
  const auto [wx, wy] = origin();
  const auto [ox, oy] = orb_centre();
  ASSERT_GE(ox, 0) << "no orb box";

  // Inside the window, far from the orb: the cursor passes through.
  move_pointer(wx + 10, wy + 10);
  EXPECT_TRUE(shape_becomes(true)) << "not click-through away from the orb";
  // Over the orb: the window takes the mouse, which only a reported rectangle allows.
  move_pointer(wx + ox, wy + oy);
  EXPECT_TRUE(shape_becomes(false)) << "still click-through over the orb";

  // Hidden through its preferences, the overlay lets everything through.
  app.wd->run(
      "localStorage.setItem('kavo.overlay_prefs.v4', JSON.stringify({overlay_visible: false}));"
      "window.__KAVO_SHELL__.emit('kavo://overlay-settings', null);");
  EXPECT_TRUE(wait_for_page("return document.querySelector('.concept-overlay-orb-button') === null;"));
  move_pointer(wx + ox + 1, wy + oy);
  EXPECT_TRUE(shape_becomes(true)) << "a hidden overlay still takes the mouse";

  app.wd->run(
      "localStorage.setItem('kavo.overlay_prefs.v4', JSON.stringify({overlay_visible: true}));"
      "window.__KAVO_SHELL__.emit('kavo://overlay-settings', null);");
  EXPECT_TRUE(wait_for_page("return document.querySelector('.concept-overlay-orb-button') !== null;"));
  move_pointer(wx + ox, wy + oy + 1);
  EXPECT_TRUE(shape_becomes(false)) << "the shown overlay does not take the mouse again";
}

// The orb's pixels within `half` of its centre.
std::vector<Rgba> orb_pixels(const Shot& s, std::pair<int, int> centre, int half) {
  std::vector<Rgba> out;
  for (int y = centre.second - half; y <= centre.second + half; ++y)
    for (int x = centre.first - half; x <= centre.first + half; ++x)
      if (x >= 0 && y >= 0 && x < s.w && y < s.h) out.push_back(s.at(x, y));
  return out;
}

bool same(const std::vector<Rgba>& a, const std::vector<Rgba>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const Rgba& p, const Rgba& q) {
           return p.r == q.r && p.g == q.g && p.b == q.b && p.a == q.a;
         });
}

// The orb drawn in `state` (through the page's debugging override): its picture changes
// within `within`; at rest none of its CSS or SVG animations runs (the page's clock moves
// it), in a turn they play.
struct MotionCase {
  const char* state;
  const char* drawn;  // an element the state draws
  std::chrono::milliseconds within;
  bool stepped;
};

class OrbMotionXvfb : public OverlayUiXvfb, public ::testing::WithParamInterface<MotionCase> {};

TEST_P(OrbMotionXvfb, TheOrbMovesInItsState) {
  const auto& c = GetParam();
  app.wd->run(std::string("localStorage.setItem('kavo.debug_orb_state', '") + c.state + "'); location.reload();");
  app.wd->renew_if_dropped();
  ASSERT_TRUE(app.wd->find_page(kOverlay).has_value());
  ASSERT_TRUE(wait_for_page(std::string("return document.querySelector('.ko-orb ") + c.drawn + "') !== null;"))
      << "no " << c.state << " orb";
  const auto centre = orb_centre();
  ASSERT_GE(centre.first, 0);
  // Drawn: the first picture with the orb in it.
  std::optional<Shot> first;
  ASSERT_TRUE(wait_until(
      [&] {
        first = grab(d, *popup);
        return first && count_near(*first, {230, 230, 230, 255}, 30) > 20;
      },
      30s))
      << "the orb was not drawn";
  const auto before = orb_pixels(*first, centre, 34);
  const auto start = std::chrono::steady_clock::now();
  bool moved = false;
  while (!moved && std::chrono::steady_clock::now() - start < c.within) {
    std::this_thread::sleep_for(50ms);
    const auto next = grab(d, *popup);
    moved = next && !same(before, orb_pixels(*next, centre, 34));
  }
  EXPECT_TRUE(moved) << "the " << c.state << " orb did not move within " << c.within.count() << " ms";

  const auto running = app.wd->run(
      "return document.querySelector('.ko-orb').getAnimations({subtree: true}).filter("
      "(a) => a.playState === 'running').length + "
      "document.querySelectorAll('.ko-orb animate, .ko-orb animateTransform').length;");
  ASSERT_TRUE(running.is_number()) << running.dump();
  if (c.stepped) EXPECT_EQ(running, Json(0)) << "animations run at rest";
  else EXPECT_GT(running.get<int>(), 0) << "nothing plays in the turn's look";
}

INSTANTIATE_TEST_SUITE_P(States, OrbMotionXvfb,
                         ::testing::Values(MotionCase{"idle", ".ko-orbit-dot", 2100ms, true},
                                           MotionCase{"listening", ".ko-mic", 1000ms, false}),
                         [](const auto& info) { return std::string(info.param.state); });

// The desktop turned animations off (GTK's gtk-enable-animations): the pages ask for
// reduced motion, and the orb stands still.
TEST(OverlayReducedMotionXvfb, TheDesktopsAnimationSettingStillsTheOrb) {
  Xvfb x;
  ASSERT_TRUE(x.start()) << "Xvfb did not start";
  Environment env;
  fs::create_directories(env.home.path() / "config" / "gtk-3.0");
  std::ofstream(env.home.path() / "config" / "gtk-3.0" / "settings.ini") << "[Settings]\ngtk-enable-animations=false\n";
  TargetedApp app;
  ASSERT_EQ(app.start(x.display, env, {"--automation"}), "");
  ASSERT_EQ(app.wd->attach(), "");
  ASSERT_TRUE(wait_until([&] { return app.wd->find_page(kOverlay).has_value(); }, 60s)) << "no overlay page";
  ASSERT_TRUE(wait_until(
      [&] { return app.wd->run("return document.querySelector('.ko-orb') !== null;") == Json(true); }, 30s))
      << "no orb";
  EXPECT_EQ(app.wd->run("return matchMedia('(prefers-reduced-motion: reduce)').matches;"), Json(true));
  // Once the page has its skin: nothing of the orb's runs.
  Json running;
  EXPECT_TRUE(wait_until(
      [&] {
        running = app.wd->run(
            "return document.querySelector('.ko-orb').getAnimations({subtree: true}).filter("
            "(a) => a.playState === 'running').map((a) => a.animationName + ' on ' + "
            "a.effect.target.getAttribute('class'));");
        return running == Json::array();
      },
      10s))
      << running.dump();
  EXPECT_EQ(app.wd->run("return document.querySelectorAll('.ko-orb animate, .ko-orb animateTransform').length;"),
            Json(0));
  // Nor does the page's clock move it.
  const auto orbit = "return document.querySelector('.ko-orb .ko-orbit-group').style.transform;";
  const auto first = app.wd->run(orbit);
  std::this_thread::sleep_for(600ms);
  EXPECT_EQ(app.wd->run(orbit), first);
  EXPECT_EQ(first, Json(""));
}

}  // namespace
