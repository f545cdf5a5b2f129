// The X server as a person at the desktop sees it: a window manager of its own, top-level
// windows found by their title (also inside a manager's frames), the keyboard focus, keys
// typed through XTest with the keycodes and Shift levels that the active layout gives them,
// and the clipboard, to read back what a program copied.
// Include it after the project's headers: Xlib defines Status and other plain names.
#pragma once

#include <poll.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.hpp"
#include "support/xvfb.hpp"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef Status

namespace kavo::test {

inline int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

// A client message of `type` about the window `w`, to the window manager.
inline void send_to_manager(Display* d, ::Window w, const char* type, std::array<long, 5> data) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(d, type, False);
  e.xclient.format = 32;
  std::copy(data.begin(), data.end(), e.xclient.data.l);
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XSync(d, False);
}

// A window manager (`argv`, e.g. openbox) on `display`, up once it announces itself on the
// root window (_NET_SUPPORTING_WM_CHECK). It ends with this object.
struct WindowManager {
  Child child;
  bool start(const std::vector<std::string>& argv, const std::string& display, const Environment& env) {
    using namespace std::chrono_literals;
    child = Child(argv, env.vars(display));
    if (!child.running()) return false;
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return false;
    const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    const bool up = wait_until(
        [&] {
          Atom type = 0;
          int format = 0;
          unsigned long n = 0, left = 0;
          unsigned char* data = nullptr;
          const bool has = XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW, &type, &format,
                                              &n, &left, &data) == Success &&
                           n == 1;
          if (data) XFree(data);
          return has;
        },
        30s);
    XCloseDisplay(d);
    return up;
  }
};

// One connection to the display, for finding windows and typing into them.
class XKeyboard {
public:
  explicit XKeyboard(const std::string& display) : d_(XOpenDisplay(display.c_str())) {
    XSetErrorHandler(ignore_x_errors);
    if (d_) own_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 0, 0, 1, 1, 0, 0, 0);
  }
  ~XKeyboard() {
    if (d_) XCloseDisplay(d_);
  }
  XKeyboard(const XKeyboard&) = delete;
  XKeyboard& operator=(const XKeyboard&) = delete;
  bool ok() const { return d_ != nullptr; }

  // A viewable window titled `title` (_NET_WM_NAME, else WM_NAME), searched from the root
  // down, so a client inside a window manager's frame is found as well.
  std::optional<::Window> shown(const std::string& title) { return find(DefaultRootWindow(d_), title, 0); }

  // True when the keyboard focus is on `w` or on a window inside it.
  bool has_focus(::Window w) {
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(d_, &focus, &revert);
    for (int depth = 0; focus > PointerRoot && depth < 16; ++depth) {
      if (focus == w) return true;
      ::Window root = 0, parent = 0, *children = nullptr;
      unsigned n = 0;
      if (!XQueryTree(d_, focus, &root, &parent, &children, &n)) return false;
      if (children) XFree(children);
      if (parent == root) return false;
      focus = parent;
    }
    return false;
  }

  // Asks the window manager to activate `w` (as a pager does), which gives it the focus.
  void activate(::Window w) {
    // 2: from a pager, which the manager does not second-guess.
    send_to_manager(d_, w, "_NET_ACTIVE_WINDOW", {2, CurrentTime});
  }

  // Types `text` (printable ASCII) key by key; false, typing nothing, when it holds another
  // character or the active layout has no key for one of them.
  bool type(const std::string& text) {
    std::vector<Key> keys;
    for (const unsigned char c : text) {
      if (c < 0x20 || c > 0x7e) return false;
      const auto key = key_for(static_cast<KeySym>(c));  // these keysyms are their codes
      if (!key) return false;
      keys.push_back(*key);
    }
    for (const auto& k : keys) tap(k, {});
    return true;
  }

  // Presses `sym` with `modifiers` held (keysyms such as XK_Control_L); false when the
  // layout has no key for one of them.
  bool chord(std::vector<KeySym> modifiers, KeySym sym) {
    const auto key = key_for(sym);
    if (!key) return false;
    std::vector<KeyCode> held;
    for (const auto m : modifiers) {
      const auto mk = key_for(m);
      if (!mk) return false;
      held.push_back(mk->code);
    }
    tap(*key, held);
    return true;
  }

  // Makes the focused text field hold `text`: selects all, types it, then selects all and
  // copies, until the clipboard reads it back (`attempts` at most). A field that has just
  // appeared drops the keys that reach it before it is set up, so typing is checked, not
  // trusted. False when it never read back.
  bool fill_field(const std::string& text, int attempts = 10) {
    using namespace std::chrono_literals;
    for (int i = 0; i < attempts; ++i) {
      clear_clipboard();
      if (!chord({XK_Control_L}, XK_a) || !type(text) || !chord({XK_Control_L}, XK_a) || !chord({XK_Control_L}, XK_c))
        return false;
      if (clipboard(2s) == text) return true;
    }
    return false;
  }

  // Takes the clipboard, holding nothing, so that a later read shows whether a program
  // copied something since.
  void clear_clipboard() {
    XSetSelectionOwner(d_, XInternAtom(d_, "CLIPBOARD", False), own_, CurrentTime);
    XSync(d_, False);
  }

  // The text the clipboard's owner hands out once another program than this one owns it,
  // within `timeout`; nullopt when none did or it gave no text.
  std::optional<std::string> clipboard(std::chrono::milliseconds timeout) {
    const Atom board = XInternAtom(d_, "CLIPBOARD", False), utf8 = XInternAtom(d_, "UTF8_STRING", False),
               into = XInternAtom(d_, "KAVO_TEST_CLIPBOARD", False);
    const auto end = std::chrono::steady_clock::now() + timeout;
    const auto wait = [&] {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{ConnectionNumber(d_), POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 50)));
      return true;
    };
    for (;;) {
      const ::Window owner = XGetSelectionOwner(d_, board);
      if (owner != None && owner != own_) break;
      if (!wait()) return std::nullopt;
    }
    XConvertSelection(d_, board, utf8, into, own_, CurrentTime);
    XFlush(d_);
    for (;;) {
      XEvent e;
      while (XPending(d_)) {
        XNextEvent(d_, &e);
        if (e.type != SelectionNotify || e.xselection.requestor != own_) continue;
        if (e.xselection.property == None) return std::nullopt;
        std::optional<std::string> out;
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d_, own_, into, 0, 1 << 16, True, AnyPropertyType, &type, &format, &items, &after,
                               &data) == Success &&
            data && format == 8)
          out = std::string(reinterpret_cast<const char*>(data), items);
        if (data) XFree(data);
        return out;
      }
      if (!wait()) return std::nullopt;
    }
  }

private:
  struct Key {
    KeyCode code = 0;
    bool shifted = false;
  };

  std::optional<::Window> find(::Window w, const std::string& title, int depth) {
    if (depth > 0 && title_of(w) == title) {
      XWindowAttributes a{};
      if (XGetWindowAttributes(d_, w, &a) && a.map_state == IsViewable) return w;
    }
    if (depth >= 3) return std::nullopt;
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d_, w, &root, &parent, &children, &n)) return std::nullopt;
    std::optional<::Window> found;
    for (unsigned i = 0; i < n && !found; ++i) found = find(children[i], title, depth + 1);
    if (children) XFree(children);
    return found;
  }

  std::string title_of(::Window w) {
    std::string out;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d_, w, XInternAtom(d_, "_NET_WM_NAME", False), 0, 1024, False,
                           XInternAtom(d_, "UTF8_STRING", False), &type, &format, &items, &after, &data) == Success &&
        data) {
      out.assign(reinterpret_cast<const char*>(data), items);
      XFree(data);
      return out;
    }
    char* name = nullptr;
    if (XFetchName(d_, w, &name) && name) {
      out = name;
      XFree(name);
    }
    return out;
  }

  // The key and Shift level that give `sym` in the active group (a key with fewer groups
  // wraps, as the server does); the other groups when the active one has none.
  std::optional<Key> key_for(KeySym sym) {
    XkbStateRec state{};
    XkbGetState(d_, XkbUseCoreKbd, &state);
    XkbDescPtr xkb = XkbGetMap(d_, XkbAllClientInfoMask, XkbUseCoreKbd);
    if (!xkb) return std::nullopt;
    std::optional<Key> found, elsewhere;
    for (int kc = xkb->min_key_code; kc <= xkb->max_key_code && !found; ++kc) {
      const int groups = XkbKeyNumGroups(xkb, kc);
      for (int g = 0; g < groups && !found; ++g)
        for (int level = 0; level < 2 && !found; ++level) {
          if (XkbKeycodeToKeysym(d_, static_cast<KeyCode>(kc), g, level) != sym) continue;
          const Key k{static_cast<KeyCode>(kc), level == 1};
          if (g == static_cast<int>(state.group) % groups)
            found = k;
          else if (!elsewhere)
            elsewhere = k;
        }
    }
    XkbFreeKeyboard(xkb, 0, True);
    return found ? found : elsewhere;
  }

  void tap(const Key& key, const std::vector<KeyCode>& held) {
    std::vector<KeyCode> down = held;
    if (key.shifted)
      if (const auto shift = key_for(XK_Shift_L)) down.push_back(shift->code);
    for (const auto m : down) XTestFakeKeyEvent(d_, m, True, CurrentTime);
    XTestFakeKeyEvent(d_, key.code, True, CurrentTime);
    XTestFakeKeyEvent(d_, key.code, False, CurrentTime);
    for (auto m = down.rbegin(); m != down.rend(); ++m) XTestFakeKeyEvent(d_, *m, False, CurrentTime);
    XSync(d_, False);
  }

  Display* d_;
  ::Window own_ = 0;  // holds the clipboard while it is cleared, and receives what is read
};

}  // namespace kavo::test
