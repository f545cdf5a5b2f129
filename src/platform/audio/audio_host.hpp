// The audio layer: the sound server's devices by data flow, their names and input
// configurations, and input streams that deliver native-format buffers on an audio
// thread. Backends: platform/pulse (PulseAudio), platform/fake (scripted, for tests).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kavo::platform::audio {

// Sample formats a device may report; the kind (I signed, U unsigned, F float, Dsd)
// followed by the bit width.
enum class SampleFormat : std::uint8_t {
  I8, I16, I24, I32, I64, U8, U16, U24, U32, U64, F32, F64, DsdU8, DsdU16, DsdU32,
};

// "I16", "F32", "DsdU8", ...
std::string_view sample_format_name(SampleFormat format);

struct StreamConfig {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  SampleFormat format = SampleFormat::F32;
  bool operator==(const StreamConfig&) const = default;
};

// A set of configurations a device accepts: one channel count and format over a rate range.
struct ConfigRange {
  std::uint16_t channels = 0;
  std::uint32_t min_sample_rate = 0;
  std::uint32_t max_sample_rate = 0;
  SampleFormat format = SampleFormat::F32;

  bool covers(std::uint32_t rate) const { return min_sample_rate <= rate && rate <= max_sample_rate; }
  StreamConfig at(std::uint32_t rate) const { return {channels, rate, format}; }
};

// One device buffer: `count` interleaved samples (all channels) in the stream's format.
struct InputData {
  SampleFormat format = SampleFormat::F32;
  const void* samples = nullptr;
  std::size_t count = 0;
  // More buffers of the same hand-over follow at once (a burst); false on its last one.
  bool more = false;

  // The samples as T; the caller picks T from `format` (float, int16_t, uint16_t).
  template <class T>
  std::span<const T> as() const {
    return {static_cast<const T*>(samples), count};
  }
};

// Run on the stream's audio thread; they must never wait.
using DataCallback = std::function<void(const InputData&)>;
using ErrorCallback = std::function<void(const std::string& description)>;

// A built input stream. Destroying it stops capture; the callbacks are released
// once the audio thread no longer runs them. After a fatal stream error (the device
// went away, the server ended) the backend calls the error callback once and then
// releases both callbacks on its own; the object stays valid and inert.
class InputStream {
public:
  virtual ~InputStream() = default;
  // Starts delivering buffers. The error is the layer's description.
  virtual std::expected<void, std::string> play() = 0;
  // How long the sound server may gather audio before handing it over; the buffers keep
  // their length and come in bursts. Returns at once; a layer may take it later or not at
  // all. Not from within the data or error callback.
  virtual void set_delivery_period(std::chrono::milliseconds) {}
};

// A device as one enumeration saw it. Thread-safe.
class Device {
public:
  virtual ~Device() = default;
  // The friendly name; fails when the layer cannot read it.
  virtual std::expected<std::string, std::string> name() const = 0;
  // What tells this device apart from every other of its host (two devices may share a
  // name); empty when the layer cannot tell.
  virtual std::string key() const { return {}; }
  virtual std::expected<StreamConfig, std::string> default_input_config() const = 0;
  virtual std::expected<std::vector<ConfigRange>, std::string> supported_input_configs() const = 0;
  // A stopped stream on this device in `config`, with the layer's default buffer size.
  virtual std::expected<std::unique_ptr<InputStream>, std::string> build_input_stream(const StreamConfig& config,
                                                                                      DataCallback on_data,
                                                                                      ErrorCallback on_error) = 0;
};

using DeviceList = std::vector<std::shared_ptr<Device>>;

// Every device and both defaults, read in one go.
struct DeviceSnapshot {
  std::expected<DeviceList, std::string> inputs = DeviceList{};
  std::expected<DeviceList, std::string> outputs = DeviceList{};
  std::shared_ptr<Device> default_input;   // nullptr: none
  std::shared_ptr<Device> default_output;  // nullptr: none
};

// The sound server. Thread-safe; every call asks the server afresh and is bounded in
// time: without a server (or with one that does not answer) lists fail and defaults
// are missing.
class AudioHost {
public:
  virtual ~AudioHost() = default;
  // Capture devices, in the server's order (a backend leaves out monitors of outputs).
  virtual std::expected<DeviceList, std::string> input_devices() = 0;
  virtual std::expected<DeviceList, std::string> output_devices() = 0;
  // nullptr when there is none.
  virtual std::shared_ptr<Device> default_input_device() = 0;
  virtual std::shared_ptr<Device> default_output_device() = 0;
  // The four above together; backends may answer it in one round trip.
  virtual DeviceSnapshot snapshot();
};

}  // namespace kavo::platform::audio
