// Keys of the X keyboard by their XKB names, for tests that press a key by its place.
// Include it after the project's headers: Xlib defines Status and other plain names.
#pragma once

#include <cstring>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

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

}  // namespace kavo::test
