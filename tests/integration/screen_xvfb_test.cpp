// Monitors and screenshots against a real X server: the monitor list of Xvfb, and a
// window the test paints with plain Xlib seen in the screenshot command's pixels, found
// as the game's window by its process id.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/fake/fake_app.hpp"
#include "platform/x11/x11_display.hpp"
#include "support/command_call.hpp"
#include "support/eventually.hpp"
#include "support/xvfb.hpp"
#include "util/base64.hpp"
#include "util/json.hpp"
#include "xvfb_support.hpp"

// Last: Xlib's macros would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Status

namespace {

using namespace kavo;
using util::Json;

constexpr int kX = 100, kY = 60, kW = 64, kH = 32;

// The four quadrants of the painted window, top-left, top-right, bottom-left, bottom-right.
constexpr unsigned long kColours[4] = {0xff0000, 0x00ff00, 0x0000ff, 0xffff00};

// A window at (kX, kY) painted in four colours, naming this process as its owner.
class PaintedWindow {
public:
  explicit PaintedWindow(const std::string& display) : d_(XOpenDisplay(display.c_str())) {
    if (!d_) return;
    const int screen = DefaultScreen(d_);
    w_ = XCreateSimpleWindow(d_, RootWindow(d_, screen), kX, kY, kW, kH, 0, 0, 0);
    // Without a window manager the requested position is kept.
    XSizeHints hints{};
    hints.flags = PPosition | USPosition;
    hints.x = kX;
    hints.y = kY;
    XSetWMNormalHints(d_, w_, &hints);
    const unsigned long pid = static_cast<unsigned long>(::getpid());
    XChangeProperty(d_, w_, XInternAtom(d_, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    XSelectInput(d_, w_, ExposureMask);
    XMapWindow(d_, w_);
    XSync(d_, False);
  }
  ~PaintedWindow() {
    if (!d_) return;
    if (w_) XDestroyWindow(d_, w_);
    XCloseDisplay(d_);
  }
  bool ok() const { return d_ && w_; }
  unsigned long id() const { return w_; }

  void paint() {
    GC gc = XCreateGC(d_, w_, 0, nullptr);
    for (int q = 0; q < 4; ++q) {
      XSetForeground(d_, gc, kColours[q]);
      XFillRectangle(d_, w_, gc, (q % 2) * (kW / 2), (q / 2) * (kH / 2), kW / 2, kH / 2);
    }
    XFreeGC(d_, gc);
    XSync(d_, False);
  }
  void focus() {
    XSetInputFocus(d_, w_, RevertToParent, CurrentTime);
    XSync(d_, False);
  }

private:
  Display* d_ = nullptr;
  Window w_ = 0;
};

std::vector<std::uint8_t> rgb_of(unsigned long colour) {
  return {std::uint8_t(colour >> 16), std::uint8_t(colour >> 8), std::uint8_t(colour), 255};
}

// The RGBA pixel at (x, y) of an answer's image.
std::vector<std::uint8_t> pixel(const std::vector<std::uint8_t>& rgba, std::uint32_t width, int x, int y) {
  const std::size_t at = (std::size_t(y) * width + std::size_t(x)) * 4;
  return {rgba.begin() + at, rgba.begin() + at + 4};
}

class ScreenXvfb : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(xvfb.start()) << "Xvfb did not start";
    display = std::make_shared<platform::x11::X11Display>(xvfb.display);
    fakes.display.reset();
    auto services = fakes.services({});
    services.display = display;
    driver = std::make_unique<test::CommandDriver>(app, services);
  }

  test::Xvfb xvfb;
  std::shared_ptr<platform::x11::X11Display> display;
  platform::fake::FakeApp app;
  test::FakeServices fakes;
  std::unique_ptr<test::CommandDriver> driver;
};

TEST_F(ScreenXvfb, ListsTheScreenAsOneMonitor) {
  auto a = driver->call("enumerate_monitors_cmd");
  ASSERT_TRUE(a.result) << a.result.error();
  const Json want = Json::parse(R"({"monitors":[
      {"height":800,"index":0,"is_kavo":false,"is_primary":true,"label":"Monitor 1","width":1280,"x":0,"y":0}]})");
  EXPECT_EQ(*a.result, want);
}

TEST_F(ScreenXvfb, ScreenshotHoldsThePaintedWindow) {
  PaintedWindow window(xvfb.display);
  ASSERT_TRUE(window.ok());
  // The game's window by this process's id; the answer's pixels show its quadrants.
  const Json body{{"target", {{"kind", "auto"}, {"game_pid", ::getpid()}, {"game_name", "Pattern"}}}};
  Json answer;
  std::vector<std::uint8_t> rgba;
  const bool painted = test::eventually([&] {
    window.paint();
    auto a = driver->call("capture_screen_snapshot", body);
    if (!a.result) return false;
    answer = *a.result;
    auto decoded = util::base64_decode(answer["rgba_b64"].get<std::string>());
    if (!decoded) return false;
    rgba = std::move(*decoded);
    return pixel(rgba, 1280, kX + 2, kY + 2) == rgb_of(kColours[0]);
  });
  ASSERT_TRUE(painted) << answer.value("source", "") << " " << (rgba.empty() ? -1 : int(rgba[0]));
  EXPECT_EQ(answer["source"], "game-monitor");
  EXPECT_EQ(answer["monitor_label"], "Monitor 1 · 1280×800");
  EXPECT_EQ(answer["width"], 1280);
  EXPECT_EQ(answer["height"], 800);
  EXPECT_EQ(answer["byte_len"], 1280 * 800 * 4);
  EXPECT_EQ(answer["game_name"], "Pattern");
  ASSERT_EQ(rgba.size(), 1280u * 800 * 4);
  for (int q = 0; q < 4; ++q) {
    const int x = kX + (q % 2) * (kW / 2), y = kY + (q / 2) * (kH / 2);
    for (auto [dx, dy] : {std::pair{0, 0}, std::pair{kW / 2 - 1, kH / 2 - 1}})
      EXPECT_EQ(pixel(rgba, 1280, x + dx, y + dy), rgb_of(kColours[q])) << "quadrant " << q;
  }
  // The root's own pattern around it.
  EXPECT_NE(pixel(rgba, 1280, kX - 1, kY), rgb_of(kColours[0]));
  EXPECT_NE(pixel(rgba, 1280, kX + kW, kY + kH), rgb_of(kColours[3]));
}

TEST_F(ScreenXvfb, WindowQueriesAndClippedCaptures) {
  PaintedWindow window(xvfb.display);
  ASSERT_TRUE(window.ok());
  window.focus();
  EXPECT_TRUE(test::eventually([&] { return display->active_window() == window.id(); }));
  EXPECT_EQ(display->window_rect(window.id()), (platform::display::Rect{kX, kY, kW, kH}));
  const auto windows = display->top_level_windows();
  const auto it = std::find_if(windows.begin(), windows.end(), [&](const auto& w) { return w.id == window.id(); });
  ASSERT_NE(it, windows.end());
  EXPECT_EQ(it->pid, static_cast<std::uint32_t>(::getpid()));
  EXPECT_TRUE(it->visible);
  EXPECT_TRUE(it->has_caption);
  EXPECT_FALSE(it->tool_window);
  EXPECT_FALSE(it->minimized);
  EXPECT_EQ(display->window_rect(0x7fffff0), std::nullopt);  // no such window: a miss, not an X error

  // Shared memory and plain GetImage give the same pixels. A rectangle over the
  // screen's edge or off it: the part outside is black.
  for (bool shared_memory : {true, false}) {
    platform::x11::X11Display screen(xvfb.display, shared_memory);
    ASSERT_TRUE(test::eventually([&] {
      window.paint();
      auto image = screen.capture(kX - 4, kY - 4, 8, 8);
      return image && pixel(image->rgba, 8, 4, 4) == rgb_of(kColours[0]);
    })) << shared_memory;
    auto whole = screen.capture(kX, kY, kW, kH);
    ASSERT_TRUE(whole) << whole.error();
    for (int q = 0; q < 4; ++q)
      EXPECT_EQ(pixel(whole->rgba, kW, (q % 2) * (kW / 2) + 3, (q / 2) * (kH / 2) + 3), rgb_of(kColours[q]))
          << shared_memory << " quadrant " << q;
    auto corner = screen.capture(1276, 796, 8, 8);
    ASSERT_TRUE(corner) << corner.error();
    ASSERT_EQ(corner->rgba.size(), 8u * 8 * 4);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(corner->rgba[i * 4 + 3], 255);
    EXPECT_EQ(pixel(corner->rgba, 8, 7, 7), rgb_of(0)) << shared_memory;
    EXPECT_EQ(pixel(corner->rgba, 8, 4, 0), rgb_of(0)) << shared_memory;
    auto outside = screen.capture(-100, -100, 10, 10);
    ASSERT_TRUE(outside) << outside.error();
    std::vector<std::uint8_t> black;
    for (int i = 0; i < 100; ++i) black.insert(black.end(), {0, 0, 0, 255});
    EXPECT_EQ(outside->rgba, black) << shared_memory;
  }
}

// The real program: its hub window (maximised on the one monitor) marks that monitor, and
// a screenshot reaches the page whole.
TEST(ScreenProgram, MonitorsAndScreenshotThroughThePage) {
  test::DriverSession session;
  ASSERT_EQ(session.start_on_hub(std::chrono::seconds(90)), "");
  test::Driver& wd = *session.wd;

  const Json monitors = wd.run_async(
      "window.__KAVO_SHELL__.invoke('enumerate_monitors_cmd', {}).then(done, e => done({err: String(e)}));");
  // The page's objects come back in its own key order.
  EXPECT_EQ(util::sorted_keys(monitors), util::sorted_keys(Json::parse(R"({"monitors":[
      {"height":800,"index":0,"is_kavo":true,"is_primary":true,"label":"Monitor 1","width":1280,"x":0,"y":0}]})")));

  const Json shot = wd.run_async(
      "window.__KAVO_SHELL__.invoke('capture_screen_snapshot', {target: {kind: 'monitor', monitor_index: 3}})"
      ".then(r => done({w: r.width, h: r.height, n: r.byte_len, chars: r.rgba_b64.length, source: r.source,"
      " label: r.monitor_label, warned: 'warning' in r}), e => done({err: String(e)}));");
  EXPECT_EQ(util::sorted_keys(shot), util::sorted_keys(Json::parse(R"({"w":1280,"h":800,"n":4096000,
      "chars":5461336,"source":"picked","label":"Monitor 1 · 1280×800","warned":false})")));
  wd.end();
}

}  // namespace
