#include "platform/x11/x11_key_injector.hpp"

#include <X11/XF86keysym.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstdlib>
#include <mutex>
#include <utility>

namespace kavo::platform::x11 {

namespace {

std::string keysym_name(KeySym sym) {
  const char* name = XKeysymToString(sym);
  return name ? name : "keysym " + std::to_string(sym);
}

}  // namespace

std::optional<std::uint32_t> media_keysym_for_vk(std::uint32_t vk) {
  switch (vk) {
    case input::kMediaPlayPause: return XF86XK_AudioPlay;
    case input::kMediaNextTrack: return XF86XK_AudioNext;
    case input::kMediaPrevTrack: return XF86XK_AudioPrev;
    case input::kVolumeUp: return XF86XK_AudioRaiseVolume;
    case input::kVolumeDown: return XF86XK_AudioLowerVolume;
    case input::kVolumeMute: return XF86XK_AudioMute;
    default: return std::nullopt;
  }
}

struct X11KeyInjector::Impl {
  std::string display_name;
  std::mutex mutex;  // one key at a time over the one connection
  Display* display = nullptr;

  std::expected<void, std::string> connect() {
    if (display) return {};
    const char* name = display_name.empty() ? nullptr : display_name.c_str();
    display = XOpenDisplay(name);
    if (!display) {
      const char* shown = name ? name : std::getenv("DISPLAY");
      return std::unexpected("cannot open display " + std::string(shown && *shown ? shown : "(DISPLAY is not set)"));
    }
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) {
      XCloseDisplay(display);
      display = nullptr;
      return std::unexpected(std::string("the X server has no XTest extension"));
    }
    return {};
  }

  // The keycode whose first symbol is `sym`, read from the server now (another client
  // may have changed the map since the last key); else a keycode without any symbol,
  // which gets `sym`. 0 when there is neither.
  KeyCode keycode_for(KeySym sym) {
    int min_kc = 0, max_kc = 0;
    XDisplayKeycodes(display, &min_kc, &max_kc);
    int per = 0;
    KeySym* syms = XGetKeyboardMapping(display, static_cast<KeyCode>(min_kc), max_kc - min_kc + 1, &per);
    if (!syms) return 0;
    KeyCode found = 0;
    KeyCode spare = 0;
    for (int kc = min_kc; kc <= max_kc && found == 0; ++kc) {
      const KeySym* row = syms + static_cast<std::ptrdiff_t>(kc - min_kc) * per;
      if (row[0] == sym) found = static_cast<KeyCode>(kc);
      bool empty = true;
      for (int i = 0; i < per && empty; ++i) empty = row[i] == NoSymbol;
      // The highest empty one: the low ones are where keyboards put their real keys.
      if (empty) spare = static_cast<KeyCode>(kc);
    }
    XFree(syms);
    if (found != 0 || spare == 0) return found;
    KeySym one = sym;
    XChangeKeyboardMapping(display, spare, 1, &one, 1);
    XSync(display, False);
    return spare;
  }

  std::expected<void, std::string> press(KeySym sym) {
    if (auto connected = connect(); !connected) return connected;
    const KeyCode kc = keycode_for(sym);
    if (kc == 0) return std::unexpected("no spare keycode for " + keysym_name(sym));
    const bool down = XTestFakeKeyEvent(display, kc, True, CurrentTime) != 0;
    const bool up = XTestFakeKeyEvent(display, kc, False, CurrentTime) != 0;
    // Drops what the server sent meanwhile (mapping notices): nobody reads them here.
    XSync(display, True);
    if (!down || !up) return std::unexpected("the X server refused the key " + keysym_name(sym));
    return {};
  }
};

X11KeyInjector::X11KeyInjector(std::string display) : impl_(std::make_unique<Impl>()) {
  impl_->display_name = std::move(display);
}

X11KeyInjector::~X11KeyInjector() {
  if (impl_->display) XCloseDisplay(impl_->display);
}

std::expected<void, std::string> X11KeyInjector::send_media_key(std::uint32_t vk) {
  const auto sym = media_keysym_for_vk(vk);
  if (!sym) return std::unexpected("not a media key: " + std::to_string(vk));
  std::lock_guard lock(impl_->mutex);
  return impl_->press(static_cast<KeySym>(*sym));
}

}  // namespace kavo::platform::x11
