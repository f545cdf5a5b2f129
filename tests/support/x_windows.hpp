// The program's top-level X windows as the suites see them: where one lies on the screen, its
// size and whether it shows; a window's pixels and the screen's; and where the native pane
// window lies docked over a page's host area. Include it after the project's headers: Xlib defines Status and other plain names.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "util/json.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Status

namespace kavo::test {

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  bool viewable = false;
  bool operator==(const Rect& o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};

inline std::ostream& operator<<(std::ostream& os, const Rect& r) {
  return os << r.w << "x" << r.h << "+" << r.x << "+" << r.y << (r.viewable ? " viewable" : " hidden");
}

inline int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// The top-level X windows of a display, by title.
class XWindows {
public:
  explicit XWindows(const std::string& display) {
    XSetErrorHandler(ignore_x_error);
    d_ = XOpenDisplay(display.c_str());
  }
  ~XWindows() {
    if (d_) XCloseDisplay(d_);
  }
  XWindows(const XWindows&) = delete;
  XWindows& operator=(const XWindows&) = delete;

  std::optional<::Window> find(const std::string& title) {
    if (!d_) return std::nullopt;
    ::Window root = DefaultRootWindow(d_), parent = 0, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d_, root, &root, &parent, &children, &n)) return std::nullopt;
    std::optional<::Window> found;
    for (unsigned i = 0; i < n && !found; ++i) {
      char* name = nullptr;
      if (XFetchName(d_, children[i], &name) && name) {
        if (title == name) found = children[i];
        XFree(name);
      }
    }
    if (children) XFree(children);
    return found;
  }

  // Where the window is on the screen, its size and whether it shows.
  std::optional<Rect> rect(const std::string& title) {
    const auto w = find(title);
    if (!w) return std::nullopt;
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d_, *w, &a)) return std::nullopt;
    int ox = 0, oy = 0;
    ::Window child = 0;
    XTranslateCoordinates(d_, *w, DefaultRootWindow(d_), 0, 0, &ox, &oy, &child);
    return Rect{ox, oy, a.width, a.height, a.map_state == IsViewable};
  }

  void move(const std::string& title, int x, int y) {
    if (const auto w = find(title)) {
      XMoveWindow(d_, *w, x, y);
      XSync(d_, False);
    }
  }

private:
  Display* d_ = nullptr;
};

// Of the root window's pixels inside `r`, the share that is not `rgb` (every 4th pixel).
inline double share_not_colour(Display* d, const Rect& r, unsigned long rgb) {
  XImage* img = XGetImage(d, DefaultRootWindow(d), r.x, r.y, static_cast<unsigned>(r.w), static_cast<unsigned>(r.h),
                          AllPlanes, ZPixmap);
  if (!img) return 0;
  long other = 0, all = 0;
  for (int y = 0; y < r.h; y += 4)
    for (int x = 0; x < r.w; x += 4, ++all)
      if ((XGetPixel(img, x, y) & 0xffffff) != rgb) ++other;
  XDestroyImage(img);
  return all ? static_cast<double>(other) / static_cast<double>(all) : 0;
}

// One pixel of a window, its alpha 255 on a window without one.
struct Rgba {
  int r, g, b, a;
};

// A window's pixels row by row (the root window's: what the screen shows).
struct Shot {
  int w = 0, h = 0;
  std::vector<Rgba> px;
  const Rgba& at(int x, int y) const { return px[static_cast<std::size_t>(y * w + x)]; }
};

inline std::optional<Shot> grab(Display* d, ::Window w) {
  XWindowAttributes a{};
  if (!XGetWindowAttributes(d, w, &a)) return std::nullopt;
  XImage* img = XGetImage(d, w, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height), AllPlanes,
                          ZPixmap);
  if (!img) return std::nullopt;
  Shot s{a.width, a.height, {}};
  s.px.reserve(static_cast<std::size_t>(a.width * a.height));
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      const auto p = static_cast<std::uint32_t>(XGetPixel(img, x, y));
      s.px.push_back({static_cast<int>((p >> 16) & 0xff), static_cast<int>((p >> 8) & 0xff),
                      static_cast<int>(p & 0xff), a.depth == 32 ? static_cast<int>(p >> 24) : 255});
    }
  XDestroyImage(img);
  return s;
}

// Where the pane window must lie over a host area of the page in the window `hub`: `host` holds
// its CSS box (x, y and the `width` and `height` keys) and the page's `dpr`; the pane keeps
// `inset` CSS pixels from the host's sides.
inline Rect docked_pane(const Rect& hub, const util::Json& host, int inset, const char* width = "width",
                        const char* height = "height") {
  const double dpr = host["dpr"].get<double>();
  const auto px = [&](const char* k) { return static_cast<int>(std::lround(host[k].get<double>())); };
  return Rect{hub.x + static_cast<int>(std::lround((px("x") + inset) * dpr)),
              hub.y + static_cast<int>(std::lround(px("y") * dpr)),
              static_cast<int>(std::lround((px(width) - 2 * inset) * dpr)),
              static_cast<int>(std::lround(px(height) * dpr)), true};
}

// True when the pane shows exactly where it must lie.
inline bool lies_docked(const std::optional<Rect>& want, const std::optional<Rect>& pane) {
  return want && pane && pane->viewable && *pane == *want;
}

}  // namespace kavo::test
