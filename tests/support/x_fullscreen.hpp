// Another program on the desktop, as a game is: one plain window in one colour that asks the
// window manager for the full screen and for the focus; and the hand of a user at a task
// list, minimising another program's top-level window or showing it again.
// Include it after the project's headers: Xlib defines Status and other plain names.
#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <string>

#include "support/child_process.hpp"  // wait_until
#include "support/x_keyboard.hpp"     // send_to_manager

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Status

namespace kavo::test {

class FullscreenProgram {
public:
  // `colour`: the window's pixel value (0xRRGGBB on a 24-bit screen).
  FullscreenProgram(const std::string& display, unsigned long colour)
      : d_(XOpenDisplay(display.c_str())), colour_(colour) {}
  ~FullscreenProgram() {
    if (d_) XCloseDisplay(d_);
  }
  FullscreenProgram(const FullscreenProgram&) = delete;
  FullscreenProgram& operator=(const FullscreenProgram&) = delete;
  bool ok() const { return d_ != nullptr; }
  ::Window window() const { return w_; }

  // Maps the window fullscreen and activates it; true once it covers the screen.
  bool show() {
    using namespace std::chrono_literals;
    if (!w_) {
      w_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 0, 0, 640, 480, 0, 0, colour_);
      XStoreName(d_, w_, "Game");
    }
    // A manager drops the state of a window it lets go: asked for at every map.
    Atom fullscreen = atom("_NET_WM_STATE_FULLSCREEN");
    XChangeProperty(d_, w_, atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&fullscreen), 1);
    XMapWindow(d_, w_);
    XSync(d_, False);
    // Asked again once mapped, as SDL games do: the property is read at the map only.
    // _NET_WM_STATE_ADD (1) of the fullscreen state, from an application (1).
    if (wait_until([&] { return viewable(w_); }, 30s))
      send_to_manager(d_, w_, "_NET_WM_STATE", {1, static_cast<long>(fullscreen), 0, 1});
    const int screen = DefaultScreen(d_);
    const bool covers = wait_until(
        [&] {
          XWindowAttributes a{};
          return XGetWindowAttributes(d_, w_, &a) && a.map_state == IsViewable &&
                 a.width == DisplayWidth(d_, screen) && a.height == DisplayHeight(d_, screen);
        },
        30s);
    activate();
    return covers;
  }

  // Unmapped and let go by the window manager: out of its frame, its WM_STATE gone or
  // withdrawn. A manager that lets go later would drop the state the next show() sets.
  // True at once when it was never shown.
  bool hide() {
    using namespace std::chrono_literals;
    if (!w_) return true;
    XWithdrawWindow(d_, w_, DefaultScreen(d_));
    XSync(d_, False);
    return wait_until(
        [&] {
          ::Window root = 0, parent = 0, *children = nullptr;
          unsigned n = 0;
          if (viewable(w_) || !XQueryTree(d_, w_, &root, &parent, &children, &n)) return false;
          if (children) XFree(children);
          return parent == root && !managed();
        },
        30s);
  }

  // Asks the window manager to raise and focus it, as a user's click in a task list does.
  void activate() { send_to_manager(d_, w_, "_NET_ACTIVE_WINDOW", {2, CurrentTime}); }  // 2: from a pager

  bool focused() {
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(d_, &focus, &revert);
    return focus == w_;
  }

  // Asks the window manager to minimise (`down`), or to show, raise and activate, the
  // top-level window titled `title` (found inside the manager's frames too); true once it
  // is hidden or shows.
  bool iconify(const std::string& title, bool down) {
    using namespace std::chrono_literals;
    const auto w = find(DefaultRootWindow(d_), title);
    if (!w) return false;
    if (down) {
      XIconifyWindow(d_, *w, DefaultScreen(d_));
    } else {
      XMapRaised(d_, *w);
      send_to_manager(d_, *w, "_NET_ACTIVE_WINDOW", {2, CurrentTime});
    }
    XSync(d_, False);
    return wait_until([&] { return viewable(*w) != down; }, 10s);
  }

private:
  Atom atom(const char* name) { return XInternAtom(d_, name, False); }
  bool viewable(::Window w) {
    XWindowAttributes a{};
    return XGetWindowAttributes(d_, w, &a) && a.map_state == IsViewable;
  }
  // WM_STATE says NormalState or IconicState: the window manager still holds the window.
  bool managed() {
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, left = 0;
    unsigned char* data = nullptr;
    const Atom wm_state = atom("WM_STATE");
    bool held = false;
    if (XGetWindowProperty(d_, w_, wm_state, 0, 2, False, wm_state, &type, &format, &n, &left, &data) == Success &&
        data && format == 32 && n >= 1)
      held = reinterpret_cast<const long*>(data)[0] != WithdrawnState;
    if (data) XFree(data);
    return held;
  }
  std::optional<::Window> find(::Window under, const std::string& title) {
    char* name = nullptr;
    if (XFetchName(d_, under, &name) && name) {
      const bool same = title == name;
      XFree(name);
      if (same) return under;
    }
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d_, under, &root, &parent, &children, &n)) return std::nullopt;
    std::optional<::Window> found;
    for (unsigned i = 0; i < n && !found; ++i) found = find(children[i], title);
    if (children) XFree(children);
    return found;
  }

  Display* d_;
  unsigned long colour_;
  ::Window w_ = 0;
};

}  // namespace kavo::test
