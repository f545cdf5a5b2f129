// A scripted audio layer: devices with settable names, configurations and failures,
// and streams that the test drives by hand (the calling thread plays the audio thread).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio/audio_host.hpp"

namespace kavo::platform::fake {

using audio::ConfigRange;
using audio::SampleFormat;
using audio::StreamConfig;

// What a fake device answers. Unset errors mean success.
struct FakeDeviceScript {
  std::string name;
  std::optional<std::string> name_error;  // set: the name cannot be read
  StreamConfig default_config{2, 48000, SampleFormat::F32};
  std::optional<std::string> default_config_error;
  std::vector<ConfigRange> ranges;
  std::optional<std::string> ranges_error;
  std::optional<std::string> build_error;
  std::optional<std::string> play_error;
};

// One built stream as the test sees it. Thread-safe.
class FakeStream {
public:
  FakeStream(std::string device, StreamConfig config, audio::DataCallback on_data, audio::ErrorCallback on_error);

  const std::string& device() const { return device_; }
  const StreamConfig& config() const { return config_; }
  bool playing() const;
  bool dropped() const;   // the owner destroyed the stream
  bool released() const;  // its callbacks are gone (dropped, or ended by fail())

  // One device buffer through the data callback, on the calling thread; false when the
  // stream does not run (not playing, dropped or released).
  bool deliver(const std::vector<float>& samples);
  bool deliver(const std::vector<std::int16_t>& samples);
  bool deliver(const std::vector<std::uint16_t>& samples);
  // Device buffers handed over at once, each but the last marked `more` (the last too
  // unless `ends`).
  bool deliver_burst(const std::vector<std::vector<std::int16_t>>& buffers, bool ends = true);
  // A fatal error: the error callback once, then the callbacks are released.
  void fail(const std::string& description);
  // A stream error the layer reports without ending the stream.
  void report_error(const std::string& description);

  // The last delivery period the owner asked for; nullopt before any.
  std::optional<std::chrono::milliseconds> delivery_period() const;

  // For FakeInputStream.
  void set_playing();
  void set_delivery_period(std::chrono::milliseconds period);
  void drop();

private:
  bool deliver_raw(SampleFormat format, const void* samples, std::size_t count, bool more = false);

  const std::string device_;
  const StreamConfig config_;
  mutable std::mutex mutex_;  // held while a callback runs: drop() waits for it
  audio::DataCallback on_data_;
  audio::ErrorCallback on_error_;
  bool playing_ = false;
  bool dropped_ = false;
  std::optional<std::chrono::milliseconds> delivery_period_;
};

// Every stream built on the devices of one host, oldest first.
struct FakeStreamLog {
  std::mutex mutex;
  std::vector<std::shared_ptr<FakeStream>> streams;
};

class FakeDevice final : public audio::Device {
public:
  FakeDevice(FakeDeviceScript script, std::shared_ptr<FakeStreamLog> log);

  std::expected<std::string, std::string> name() const override;
  std::string key() const override;  // one per device object
  std::expected<StreamConfig, std::string> default_input_config() const override;
  std::expected<std::vector<ConfigRange>, std::string> supported_input_configs() const override;
  std::expected<std::unique_ptr<audio::InputStream>, std::string> build_input_stream(
      const StreamConfig& config, audio::DataCallback on_data, audio::ErrorCallback on_error) override;

  // Test controls (thread-safe).
  void set_script(FakeDeviceScript script);
  FakeDeviceScript script() const;
  std::vector<std::shared_ptr<FakeStream>> streams() const;  // every stream built, oldest first

private:
  mutable std::mutex mutex_;
  FakeDeviceScript script_;
  std::vector<std::shared_ptr<FakeStream>> streams_;
  std::shared_ptr<FakeStreamLog> log_;
};

class FakeAudioHost final : public audio::AudioHost {
public:
  std::expected<audio::DeviceList, std::string> input_devices() override;
  std::expected<audio::DeviceList, std::string> output_devices() override;
  std::shared_ptr<audio::Device> default_input_device() override;
  std::shared_ptr<audio::Device> default_output_device() override;

  // Test controls (thread-safe). Devices come out in the order they were added.
  std::shared_ptr<FakeDevice> add_input(FakeDeviceScript script);
  std::shared_ptr<FakeDevice> add_output(FakeDeviceScript script);
  std::shared_ptr<FakeDevice> make_device(FakeDeviceScript script);  // in no list (e.g. an unlisted default)
  void remove(const std::shared_ptr<FakeDevice>& device);  // unplugged (streams keep running)
  // The defaults may be listed devices or not (nullptr: none).
  void set_default_input(std::shared_ptr<FakeDevice> device);
  void set_default_output(std::shared_ptr<FakeDevice> device);
  void set_input_enumeration_error(std::optional<std::string> error);
  void set_output_enumeration_error(std::optional<std::string> error);
  // Every stream built on any device of this host, oldest first.
  std::vector<std::shared_ptr<FakeStream>> streams() const;
  // Runs at the start of every enumeration and default lookup (e.g. to hold a caller there).
  void set_on_call(std::function<void()> hook);

private:
  mutable std::mutex mutex_;
  std::shared_ptr<FakeStreamLog> log_ = std::make_shared<FakeStreamLog>();
  std::vector<std::shared_ptr<FakeDevice>> inputs_, outputs_;
  std::shared_ptr<FakeDevice> default_input_, default_output_;
  std::optional<std::string> input_error_, output_error_;
  std::function<void()> on_call_;
  void call_hook() const;
};

}  // namespace kavo::platform::fake
