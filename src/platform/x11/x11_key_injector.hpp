// Media keys on X11: XTest key presses over a connection of the injector's own, so every
// client of the display (a media player, the desktop's volume keys) sees them as the
// user's. A media key's keysym (XF86AudioPlay, ...) that no keycode carries is given to
// a spare keycode first (one without symbols), and stays there.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/input/key_injector.hpp"

namespace kavo::platform::x11 {

// The keysym of a media key's virtual-key code: play/pause XF86AudioPlay, next and
// previous track XF86AudioNext/XF86AudioPrev, volume up/down XF86AudioRaiseVolume/
// XF86AudioLowerVolume, mute XF86AudioMute; nullopt for every other code.
std::optional<std::uint32_t> media_keysym_for_vk(std::uint32_t vk);

class X11KeyInjector final : public input::KeyInjector {
public:
  // `display`: the X display; empty: $DISPLAY. The connection opens at the first key
  // (and again at the next one after a failed open).
  explicit X11KeyInjector(std::string display = {});
  ~X11KeyInjector() override;
  X11KeyInjector(const X11KeyInjector&) = delete;
  X11KeyInjector& operator=(const X11KeyInjector&) = delete;

  // Errors: "not a media key: {vk}", "cannot open display {name}", "the X server has no
  // XTest extension", "no spare keycode for {keysym name}", "the X server refused the
  // key {keysym name}".
  std::expected<void, std::string> send_media_key(std::uint32_t vk) override;

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kavo::platform::x11
