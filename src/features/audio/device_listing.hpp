// The device lists and the device summary the UI asks for. Both never fail: a failed
// enumeration is an empty list and a count of 0, a missing default is null.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio/audio_host.hpp"
#include "util/json.hpp"

namespace kavo::audio {

struct AudioDeviceEntry {
  std::string id;
  std::string display_name;
  bool is_default = false;
  bool operator==(const AudioDeviceEntry&) const = default;
};

struct AudioDeviceLists {
  std::vector<AudioDeviceEntry> inputs;
  std::vector<AudioDeviceEntry> outputs;
  bool operator==(const AudioDeviceLists&) const = default;
};

struct AudioDevicesSummary {
  std::optional<std::string> default_input;
  std::optional<std::string> default_output;
  std::uint64_t input_count = 0;
  std::uint64_t output_count = 0;
  bool operator==(const AudioDevicesSummary&) const = default;
};

// From one snapshot of the host.
AudioDeviceLists audio_device_lists(const platform::audio::DeviceSnapshot& snapshot);
AudioDevicesSummary audio_devices_summary(const platform::audio::DeviceSnapshot& snapshot);

// {"inputs": [...], "outputs": [...]}, entries {"id", "display_name", "is_default"}.
util::Json to_json(const AudioDeviceLists& lists);
// {"default_input", "default_output", "input_count", "output_count"}.
util::Json to_json(const AudioDevicesSummary& summary);

// The answers of list_audio_devices and get_audio_devices; a null host has no devices.
util::Json list_audio_devices(platform::audio::AudioHost* host);
util::Json get_audio_devices(platform::audio::AudioHost* host);

}  // namespace kavo::audio
