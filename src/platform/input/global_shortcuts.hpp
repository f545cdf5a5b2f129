// Shortcuts the desktop watches for the program whatever window is in front, also
// native Wayland windows the input hook never hears of (the desktop portal's global
// shortcuts). The desktop may ask the user before it binds them. Backends:
// platform/portal (real), platform/fake (tests).
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <vector>

namespace kavo::platform::input {

struct GlobalShortcut {
  std::string id;           // the program's name for it
  std::string description;  // what the desktop shows the user
  std::string trigger;      // the keys asked for, as "CTRL+SHIFT+space"; empty: the user picks
  bool operator==(const GlobalShortcut&) const = default;
};

struct ShortcutEvents {
  // A bound shortcut pressed (true) or released (false); on the service's own thread.
  std::function<void(const std::string& id, bool active)> on_shortcut;
  // Once, on the service's thread: the desktop offers global shortcuts, or why not.
  std::function<void(std::expected<void, std::string>)> on_ready;
};

class GlobalShortcuts {
public:
  virtual ~GlobalShortcuts() = default;

  // Starts the service's thread, which finds out whether the desktop offers them and
  // then reports every press and release. Once per service.
  virtual void start(ShortcutEvents events) = 0;

  // Asks for `shortcuts` in place of those asked for before; returns at once, the
  // outcome is logged. Any thread; before start() it waits for it.
  virtual void bind(std::vector<GlobalShortcut> shortcuts) = 0;
};

}  // namespace kavo::platform::input
