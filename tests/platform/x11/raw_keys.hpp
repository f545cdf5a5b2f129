// A connection of a test's own that hears every raw key press and release of an X
// display (XInput2 on the root window) and reads the server's keymap.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "support/eventually.hpp"

// Last: Xlib's macros would break the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace kavo::test {

// A connection that hears every raw key press of the display and reads the keymap.
class RawKeys {
public:
  explicit RawKeys(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
    if (!display_) return;
    int event = 0, error = 0;
    if (!XQueryExtension(display_, "XInputExtension", &opcode_, &event, &error)) return;
    std::array<unsigned char, XIMaskLen(XI_LASTEVENT)> bits{};
    XISetMask(bits.data(), XI_RawKeyPress);
    XISetMask(bits.data(), XI_RawKeyRelease);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(bits.size()), bits.data()};
    XISelectEvents(display_, DefaultRootWindow(display_), &mask, 1);
    XSync(display_, False);
    ready_ = true;
  }
  ~RawKeys() {
    if (display_) XCloseDisplay(display_);
  }
  bool ready() const { return ready_; }
  Display* display() const { return display_; }

  // The keycodes of the raw presses and releases that arrived so far (+kc down, -kc up).
  std::vector<int> take() {
    XSync(display_, False);
    while (XPending(display_) > 0) {
      XEvent ev;
      XNextEvent(display_, &ev);
      if (ev.type != GenericEvent || ev.xcookie.extension != opcode_ || !XGetEventData(display_, &ev.xcookie))
        continue;
      const int kc = static_cast<XIRawEvent*>(ev.xcookie.data)->detail;
      seen_.push_back(ev.xcookie.evtype == XI_RawKeyPress ? kc : -kc);
      XFreeEventData(display_, &ev.xcookie);
    }
    return seen_;
  }
  void clear() {
    take();
    seen_.clear();
  }
  // The keycode of one press and release of a single key, once both arrived; nullopt
  // when nothing or anything else arrived. Forgets what it saw.
  std::optional<int> tap() {
    std::vector<int> seen;
    eventually([&] { return (seen = take()).size() >= 2; });
    clear();
    if (seen.size() != 2 || seen[0] <= 0 || seen[1] != -seen[0]) return std::nullopt;
    return seen[0];
  }

  // The first keysym of `kc` as the server holds it now.
  KeySym first_keysym(int kc) {
    int per = 0;
    KeySym* syms = XGetKeyboardMapping(display_, static_cast<KeyCode>(kc), 1, &per);
    const KeySym sym = syms && per > 0 ? syms[0] : NoSymbol;
    if (syms) XFree(syms);
    return sym;
  }
  // Every keycode whose first keysym is `sym`.
  std::vector<int> keycodes_of(KeySym sym) {
    int min_kc = 0, max_kc = 0;
    XDisplayKeycodes(display_, &min_kc, &max_kc);
    std::vector<int> out;
    for (int kc = min_kc; kc <= max_kc; ++kc)
      if (first_keysym(kc) == sym) out.push_back(kc);
    return out;
  }
  // The keycodes without any keysym.
  std::vector<int> empty_keycodes() {
    int min_kc = 0, max_kc = 0;
    XDisplayKeycodes(display_, &min_kc, &max_kc);
    std::vector<int> out;
    for (int kc = min_kc; kc <= max_kc; ++kc) {
      int per = 0;
      KeySym* syms = XGetKeyboardMapping(display_, static_cast<KeyCode>(kc), 1, &per);
      bool empty = true;
      for (int i = 0; syms && i < per; ++i) empty = empty && syms[i] == NoSymbol;
      if (syms) XFree(syms);
      if (empty) out.push_back(kc);
    }
    return out;
  }
  // Takes `sym` away from every key that has it.
  void remove(KeySym sym) {
    for (int kc : keycodes_of(sym)) {
      KeySym none = NoSymbol;
      XChangeKeyboardMapping(display_, kc, 1, &none, 1);
    }
    XSync(display_, False);
  }

private:
  Display* display_ = nullptr;
  int opcode_ = 0;
  bool ready_ = false;
  std::vector<int> seen_;
};

}  // namespace kavo::test
