// Keys of the X keyboard by their XKB names, for tests that press a key by its place, and
// XTest key presses into a display.
// Include it after the project's headers: Xlib defines Status and other plain names.
#pragma once

#include <cstring>

#include <string>
#include <utility>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace kavo::test {

// The keycode of the key XKB names `name` ("AD01"); 0 when there is none.
inline unsigned keycode_named(Display* d, const char* name) {
  XkbDescPtr xkb = XkbGetMap(d, 0, XkbUseCoreKbd);
  if (!xkb) return 0;
  unsigned found = 0;
  if (XkbGetNames(d, XkbKeyNamesMask, xkb) == Success) {
    for (int kc = xkb->min_key_code; kc <= xkb->max_key_code && !found; ++kc)
      if (std::strncmp(xkb->names->keys[kc].name, name, XkbKeyNameLength) == 0) found = static_cast<unsigned>(kc);
    XkbFreeNames(xkb, XkbKeyNamesMask, True);
  }
  XkbFreeKeyboard(xkb, 0, True);
  return found;
}

// XTest key presses into a display, by keysym.
class XTestKeys {
public:
  explicit XTestKeys(const std::string& display) : d_(XOpenDisplay(display.c_str())) {}
  ~XTestKeys() {
    if (d_) XCloseDisplay(d_);
  }
  XTestKeys(const XTestKeys&) = delete;
  XTestKeys& operator=(const XTestKeys&) = delete;
  bool ok() const { return d_ != nullptr; }
  void key(KeySym sym, bool down) {
    XTestFakeKeyEvent(d_, XKeysymToKeycode(d_, sym), down ? True : False, CurrentTime);
    XSync(d_, False);
  }
  void chord(KeySym modifier, KeySym sym) {
    key(modifier, true);
    key(sym, true);
    key(sym, false);
    key(modifier, false);
  }
  // Ctrl+Space down, or up again: the push-to-talk combo.
  void ask(bool down) {
    if (down) key(XK_Control_L, true);
    key(XK_space, down);
    if (!down) key(XK_Control_L, false);
  }

protected:
  Display* display() const { return d_; }

private:
  Display* d_;
};

// A plain X window of another program, focused, that counts the keys and buttons it gets.
class OtherProgram {
public:
  explicit OtherProgram(const std::string& display) : d_(XOpenDisplay(display.c_str())) {
    if (!d_) return;
    w_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 0, 0, 400, 300, 0, 0, 0);
    XSelectInput(d_, w_, KeyPressMask | ButtonPressMask | StructureNotifyMask);
    XMapWindow(d_, w_);
    for (XEvent ev; !(XNextEvent(d_, &ev), ev.type == MapNotify);) {
    }
    XSetInputFocus(d_, w_, RevertToParent, CurrentTime);
    XSync(d_, False);
  }
  ~OtherProgram() {
    if (d_) XCloseDisplay(d_);
  }
  bool ok() const { return d_ != nullptr; }
  // Key presses and button presses received so far.
  std::pair<int, int> received() {
    XSync(d_, False);
    while (XPending(d_) > 0) {
      XEvent ev;
      XNextEvent(d_, &ev);
      if (ev.type == KeyPress) ++keys_;
      if (ev.type == ButtonPress) ++buttons_;
    }
    return {keys_, buttons_};
  }

private:
  Display* d_;
  ::Window w_ = 0;
  int keys_ = 0, buttons_ = 0;
};

}  // namespace kavo::test
