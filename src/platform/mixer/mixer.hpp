// The system mixer: mute of the default input (microphone) and the default output
// (speakers) of the sound server. Backends: platform/pulse (PulseAudio), platform/fake
// (in memory, for tests).
#pragma once

#include <expected>
#include <string>

namespace kavo::platform::mixer {

// Which default device: the output (speakers) or the input (microphone).
enum class Flow { Render, Capture };

// Thread-safe; every call asks the sound server afresh and nothing is cached.
class Mixer {
public:
  virtual ~Mixer() = default;

  // Mutes (true) or unmutes the default device of `flow`. Error: why it could not.
  virtual std::expected<void, std::string> set_mute(Flow flow, bool mute) = 0;
  // Whether the default device of `flow` is muted now.
  virtual std::expected<bool, std::string> is_muted(Flow flow) = 0;
  // Flips the mute of the default device of `flow`; answers the new state.
  virtual std::expected<bool, std::string> toggle_mute(Flow flow) = 0;
};

}  // namespace kavo::platform::mixer
