// Global shortcuts through the desktop portal (org.freedesktop.portal.GlobalShortcuts on
// the session bus): a session of the portal holds the bound shortcuts, its Activated and
// Deactivated signals are the presses and releases. A thread with its own GLib main
// context and bus connection; rebinding closes the session and binds in a new one.
#pragma once

#include <memory>
#include <string>

#include "platform/input/global_shortcuts.hpp"

namespace kavo::platform::portal {

class PortalShortcuts final : public input::GlobalShortcuts {
public:
  // `bus_address`: the D-Bus address to connect to; empty: the session bus.
  explicit PortalShortcuts(std::string bus_address = {});
  // Ends the thread; the bus connection closes and the portal drops the session.
  ~PortalShortcuts() override;
  PortalShortcuts(const PortalShortcuts&) = delete;
  PortalShortcuts& operator=(const PortalShortcuts&) = delete;

  // on_ready errors: "no session bus: {why}", "the desktop has no GlobalShortcuts portal:
  // {why}", "failed to spawn thread", "global shortcuts already started".
  void start(input::ShortcutEvents events) override;
  void bind(std::vector<input::GlobalShortcut> shortcuts) override;

private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace kavo::platform::portal
