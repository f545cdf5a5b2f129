// The microphone commands: the device lists and the microphone test.
#pragma once

#include <memory>
#include <vector>

#include "platform/audio/audio_host.hpp"
#include "platform/shell/commands.hpp"

namespace kavo::audio {

struct AudioDeps {
  std::shared_ptr<platform::audio::AudioHost> host;  // nullptr: no devices
};

// list_audio_devices and get_audio_devices (sync), start_local_mic_test and
// stop_local_mic_test (async, over the managed MicTestState).
std::vector<platform::shell::CommandRow> audio_commands(const AudioDeps& deps);

}  // namespace kavo::audio
