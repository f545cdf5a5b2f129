// The audio layer on PulseAudio: sources (without the monitors of sinks) as inputs,
// sinks as outputs, the server's defaults, and record streams, each on a threaded
// mainloop of its own (its thread is the stream's audio thread).
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "platform/audio/audio_host.hpp"

namespace kavo::platform::pulse {

struct PulseOptions {
  // Where the server listens ("unix:/path/native"); nullopt: libpulse's own choice
  // (PULSE_SERVER, then the user's socket). Never spawns a server.
  std::optional<std::string> server;
  // Bound of every wait for the server: connecting, a query, building or starting a stream.
  std::chrono::milliseconds timeout{1000};
  // Length of one device buffer that a stream delivers.
  std::chrono::milliseconds buffer{10};
  std::string client_name = "Kavomate";
};

// The server converts formats, rates and channel maps, so a source's default input
// configuration is its own rate and channels with its sample format where that is F32
// or I16 (F32 otherwise), and its supported ranges are synthesised: 1, 2 and its own
// channel count, F32 and I16, any rate up to the server's maximum.
class PulseHost final : public audio::AudioHost {
public:
  explicit PulseHost(PulseOptions options = {});

  std::expected<audio::DeviceList, std::string> input_devices() override;
  std::expected<audio::DeviceList, std::string> output_devices() override;
  std::shared_ptr<audio::Device> default_input_device() override;
  std::shared_ptr<audio::Device> default_output_device() override;
  audio::DeviceSnapshot snapshot() override;  // one connection, three queries

private:
  std::shared_ptr<const PulseOptions> options_;
};

}  // namespace kavo::platform::pulse
