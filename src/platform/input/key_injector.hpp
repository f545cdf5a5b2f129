// Synthetic key presses for the whole desktop: a media key pressed and released as if
// the user had. Keys are Windows virtual-key codes (the program's key space).
// Backends: platform/x11 (XTest), platform/fake (records, for tests).
#pragma once

#include <cstdint>
#include <expected>
#include <string>

namespace kavo::platform::input {

// The media keys an injector sends.
inline constexpr std::uint32_t kVolumeMute = 0xAD;
inline constexpr std::uint32_t kVolumeDown = 0xAE;
inline constexpr std::uint32_t kVolumeUp = 0xAF;
inline constexpr std::uint32_t kMediaNextTrack = 0xB0;
inline constexpr std::uint32_t kMediaPrevTrack = 0xB1;
inline constexpr std::uint32_t kMediaPlayPause = 0xB3;

// Thread-safe.
class KeyInjector {
public:
  virtual ~KeyInjector() = default;

  // One press and release of the media key `vk`. Error: a code that is not one of the
  // media keys above, or why the system took no key.
  virtual std::expected<void, std::string> send_media_key(std::uint32_t vk) = 0;
};

}  // namespace kavo::platform::input
