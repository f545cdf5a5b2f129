// Device ids ("{name}::{n}", n counting the earlier devices of the same name in one
// list) and the rules that turn an id back into an input device.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/audio/audio_host.hpp"

namespace kavo::audio {

using platform::audio::AudioHost;
using platform::audio::Device;
using platform::audio::DeviceList;

// The system's default input, whichever it is at the time of use.
inline constexpr std::string_view kDefaultDeviceId = "__default__";

// Per-list table from a name to the number of devices of that name seen so far.
using DeviceNameCounts = std::map<std::string, std::uint32_t, std::less<>>;

// "{name}::{count before this call}"; then counts the name once more.
std::string make_unique_device_id(const std::string& name, DeviceNameCounts& counts);

// An id split at its last "::": the name before it, the index text after it
// (nullopt when the id holds no "::").
struct SplitDeviceId {
  std::string_view name;
  std::optional<std::string_view> index;
};
SplitDeviceId split_device_id(std::string_view id);

// An unsigned 32-bit decimal: one optional leading "+", then one or more digits.
std::optional<std::uint32_t> parse_device_index(std::string_view text);

// The device whose name equals `name` byte for byte and which is the `index`-th such
// one (from 0), skipping devices whose name cannot be read; nullptr when none.
std::shared_ptr<Device> nth_device_named(const DeviceList& devices, std::string_view name, std::uint32_t index);

// How a consumer of ids treats each way the lookup can fall short.
enum class Fallback {
  DefaultDevice,  // the system's default input (or none)
  NoDevice,
  IndexZero,      // the first device of that name
  WholeIdAsName,  // the whole id is the name, index 0 (no "::" only)
  LayerError,     // the enumeration's error text (enumeration failure only)
};
struct LookupRule {
  Fallback no_separator;
  Fallback bad_index;
  Fallback no_match;
  Fallback enumeration_failed;
  bool use_index = true;  // false: the first device of the name, whatever the index
};

// Live capture: anything short of a match opens the default input.
inline constexpr LookupRule kLiveCaptureLookup{Fallback::DefaultDevice, Fallback::DefaultDevice,
                                               Fallback::DefaultDevice, Fallback::NoDevice};
// Pre-roll: no "::" is the default, an unreadable index is 0, no match is no device.
inline constexpr LookupRule kPreRollLookup{Fallback::DefaultDevice, Fallback::IndexZero, Fallback::NoDevice,
                                           Fallback::LayerError};
// Microphone test, strategies that look up the whole id.
inline constexpr LookupRule kTestByIdLookup{Fallback::NoDevice, Fallback::NoDevice, Fallback::NoDevice,
                                            Fallback::NoDevice};
// Microphone test, strategies that look up the name only.
inline constexpr LookupRule kTestByNameLookup{Fallback::WholeIdAsName, Fallback::IndexZero, Fallback::NoDevice,
                                              Fallback::LayerError, false};

struct InputLookup {
  std::shared_ptr<Device> device;  // nullptr: no device
  bool by_default = false;         // the default input was asked for (or fallen back to)
};

// The input device that `id` names under `rule`, or the layer's error text. An absent
// id and "__default__" always mean the default input.
std::expected<InputLookup, std::string> look_up_input(AudioHost& host, std::optional<std::string_view> id,
                                                      const LookupRule& rule);

}  // namespace kavo::audio
