// The mixer on PulseAudio: the mute of the server's default sink (output) and default
// source (input). Each call is one short connection of its own, bounded by the
// options' timeout; a missing server is an error, never a hang, and none is spawned.
#pragma once

#include <memory>

#include "platform/mixer/mixer.hpp"
#include "platform/pulse/pulse_host.hpp"

namespace kavo::platform::pulse {

// Errors: "sound server: {libpulse error}" (no server, refused, timed out),
// "no default output device" / "no default input device",
// "mute of {device}: {libpulse error}".
class PulseMixer final : public mixer::Mixer {
public:
  // Uses `server`, `timeout` and `client_name` of the options.
  explicit PulseMixer(PulseOptions options = {});

  std::expected<void, std::string> set_mute(mixer::Flow flow, bool mute) override;
  std::expected<bool, std::string> is_muted(mixer::Flow flow) override;
  std::expected<bool, std::string> toggle_mute(mixer::Flow flow) override;

private:
  std::shared_ptr<const PulseOptions> options_;
};

}  // namespace kavo::platform::pulse
