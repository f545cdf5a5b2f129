#include "features/audio/pre_roll.hpp"

#include <utility>

#include "features/audio/channel_sender.hpp"
#include "features/audio/device_id.hpp"
#include "features/audio/dsp.hpp"

namespace kavo::audio {

namespace {

using platform::audio::InputData;
using platform::audio::InputStream;
using platform::audio::SampleFormat;
using BlockChannel = runtime::Channel<SampleBlock>;

// Marks the pre-roll stopped when the forwarder is torn down (aborted) rather than
// ended by its stream: a stream that ended on its own leaves a stalled pre-roll.
class RunningMark {
public:
  explicit RunningMark(PreRollHandle ring) : ring_(std::move(ring)) {}
  RunningMark(RunningMark&& other) noexcept : ring_(std::move(other.ring_)) {}
  RunningMark& operator=(RunningMark&&) = delete;
  ~RunningMark() {
    if (ring_) ring_->buffer.set_running(false);
  }
  void keep() { ring_.reset(); }

private:
  PreRollHandle ring_;
};

runtime::Task<void> run_pre_roll_forwarder(RunningMark mark, std::unique_ptr<InputStream> stream,
                                           BlockChannel blocks, PreRollHandle ring, const util::Clock& clock) {
  for (;;) {
    auto block = co_await blocks.receive();
    if (!block) break;
    auto lock = co_await ring->lock.lock();
    ring->buffer.write(*block, clock.monotonic());
  }
  stream.reset();
  mark.keep();
}

std::vector<float> scaled(std::span<const std::int16_t> samples) {
  std::vector<float> out(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) out[i] = static_cast<float>(samples[i]) / 32768.0f;
  return out;
}

}  // namespace

PreRollBuffer::PreRollBuffer() : samples_(kPreRollCapacity, 0.0f) {}

void PreRollBuffer::write(std::span<const float> block, SteadyTime now) {
  for (float s : block) {
    samples_[write_pos_] = s;
    write_pos_ = (write_pos_ + 1) % kPreRollCapacity;
    if (filled_ < kPreRollCapacity) ++filled_;
  }
  last_write_ = now;
}

std::vector<float> PreRollBuffer::snapshot(SteadyTime now) const {
  if (running() && (!last_write_ || now - *last_write_ > kPreRollSpan)) return {};
  if (filled_ < kPreRollCapacity) return {samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(filled_)};
  std::vector<float> out;
  out.reserve(kPreRollCapacity);
  out.insert(out.end(), samples_.begin() + static_cast<std::ptrdiff_t>(write_pos_), samples_.end());
  out.insert(out.end(), samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(write_pos_));
  return out;
}

SampleBlock pre_roll_block(std::span<const float> samples, std::uint16_t channels, std::uint32_t rate) {
  auto mono = channels >= 2 ? average_channels(samples, channels) : SampleBlock(samples.begin(), samples.end());
  if (rate != kTargetSampleRate) return resample_linear_f32(mono, rate, kTargetSampleRate);
  return mono;
}

SampleBlock pre_roll_block(std::span<const std::int16_t> samples, std::uint16_t channels, std::uint32_t rate) {
  const auto floats = scaled(samples);
  return pre_roll_block(std::span<const float>(floats), channels, rate);
}

std::expected<runtime::JoinHandle<void>, AudioDeviceError> start_pre_roll_capture(
    platform::audio::AudioHost& host, const std::optional<std::string>& device_id, PreRollHandle ring,
    runtime::Executor executor, const util::Clock& clock) {
  using Kind = AudioDeviceError::Kind;
  std::optional<std::string_view> id;
  if (device_id) id = *device_id;
  auto found = look_up_input(host, id, kPreRollLookup);
  if (!found) return std::unexpected(AudioDeviceError::backend(std::move(found.error())));
  if (!found->device) return std::unexpected(AudioDeviceError::of(found->by_default ? Kind::NoInputDevice : Kind::DeviceNotFound));
  auto& device = *found->device;

  auto config = device.default_input_config();
  if (!config) return std::unexpected(AudioDeviceError::backend(std::move(config.error())));
  if (config->format != SampleFormat::F32 && config->format != SampleFormat::I16)
    return std::unexpected(
        AudioDeviceError::format_unsupported("pre-roll: only F32 and I16 sample formats supported"));

  BlockChannel blocks(executor, kPreRollBlockSlots);
  const std::uint16_t channels = config->channels;
  const std::uint32_t rate = config->sample_rate;
  platform::audio::DataCallback on_data = [sender = ChannelSender<SampleBlock>(blocks), channels,
                                           rate](const InputData& data) {
    if (data.format == SampleFormat::F32)
      (void)sender.try_send(pre_roll_block(data.as<float>(), channels, rate));
    else if (data.format == SampleFormat::I16)
      (void)sender.try_send(pre_roll_block(data.as<std::int16_t>(), channels, rate));
  };
  auto stream = device.build_input_stream(*config, std::move(on_data), [](const std::string&) {});
  if (!stream) return std::unexpected(AudioDeviceError::backend(std::move(stream.error())));
  if (auto played = (*stream)->play(); !played) return std::unexpected(AudioDeviceError::backend(std::move(played.error())));

  ring->buffer.set_running(true);
  RunningMark mark(ring);
  return runtime::spawn(executor, run_pre_roll_forwarder(std::move(mark), std::move(*stream), std::move(blocks),
                                                         std::move(ring), clock));
}

}  // namespace kavo::audio
