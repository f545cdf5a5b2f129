#include "features/audio/capture_provider.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "features/audio/device_id.hpp"
#include "util/diag.hpp"

namespace kavo::audio {

namespace {

using platform::audio::SampleFormat;
using platform::audio::StreamConfig;
using platform::audio::sample_format_name;

constexpr std::uint64_t kLoggedCallbacks = 30;

std::string six(double x) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6f", x);
  return buf;
}

std::vector<float> float_view(std::span<const std::int16_t> samples) {
  std::vector<float> out(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) out[i] = static_cast<float>(samples[i]) / 32767.0f;
  return out;
}

int largest_magnitude(std::span<const std::int16_t> samples) {
  int peak = 0;
  for (auto s : samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
  return peak;
}

void log_buffer(const char* kind, std::uint64_t k, std::size_t n, std::uint16_t c, ChannelPair levels,
                const std::string& peak) {
  util::diag("[mic-callback] " + std::string(kind) + " chunk#" + std::to_string(k) + " samples=" + std::to_string(n) +
             " channels=" + std::to_string(c) + " ch0_rms=" + six(levels.ch0) + " ch1_rms=" + six(levels.ch1) +
             " peak=" + peak);
}

void log_stream_open(const std::string& name, std::uint32_t rate, std::uint16_t channels, std::string_view format,
                     std::uint32_t target) {
  util::diag("[WindowsAudioProvider] stream open: device='" + name + "' native=" + std::to_string(rate) + "Hz/" +
             std::to_string(channels) + "ch/" + std::string(format) + " target=" + std::to_string(target) +
             "Hz/1ch downmix=v0_average");
}

}  // namespace

CaptureHolder new_capture_holder() { return {std::make_shared<CaptureHolder::Slot>(), new_counter()}; }

void send_chunk_or_count_drop(const ChannelSender<Pcm16Chunk>& sender, Pcm16Chunk chunk,
                              std::atomic<std::uint64_t>& dropped_chunks) {
  if (sender.try_send(std::move(chunk))) return;
  const std::uint64_t total = dropped_chunks.fetch_add(1) + 1;
  if (total == 1)
    util::diag("[AudioProvider] first chunk dropped — consumer too slow");
  else if (total % 100 == 0)
    util::diag("[AudioProvider] " + std::to_string(total) + " chunks dropped total");
}

void StreamEnd::set(std::string reason) {
  std::lock_guard lock(mutex_);
  if (!reason_) reason_ = std::move(reason);
}

std::optional<std::string> StreamEnd::reason() const {
  std::lock_guard lock(mutex_);
  return reason_;
}

void capture_error_callback(const std::string& description) {
  util::diag("[AudioProvider] stream error: " + description);
}

CaptureCallback::CaptureCallback(ChannelSender<Pcm16Chunk> sender, Counter chunk_count, Counter nonzero_chunk_count,
                                 Counter dropped_chunks, std::uint32_t native_rate, std::uint32_t target_rate,
                                 std::uint16_t channels)
    : sender_(std::move(sender)),
      chunk_count_(std::move(chunk_count)),
      nonzero_chunk_count_(std::move(nonzero_chunk_count)),
      dropped_chunks_(std::move(dropped_chunks)),
      native_rate_(native_rate),
      target_rate_(target_rate),
      channels_(std::max<std::uint16_t>(channels, 1)) {}

void CaptureCallback::operator()(const InputData& data) const {
  const std::uint64_t k = chunk_count_->fetch_add(1);
  const bool logged = k < kLoggedCallbacks;
  std::vector<std::int16_t> pcm;
  switch (data.format) {
    case SampleFormat::F32: {
      const auto x = data.as<float>();
      if (logged) {
        float peak = 0;
        for (float s : x) peak = std::max(peak, std::fabs(s));
        log_buffer("f32", k, x.size(), channels_, channel_levels(x, channels_), six(peak));
      }
      pcm = f32_to_i16_pcm(x);
      break;
    }
    case SampleFormat::I16: {
      const auto x = data.as<std::int16_t>();
      pcm.assign(x.begin(), x.end());
      if (logged)
        log_buffer("i16", k, x.size(), channels_, channel_levels(float_view(pcm), channels_),
                   std::to_string(largest_magnitude(pcm)));
      break;
    }
    case SampleFormat::U16: {
      const auto x = data.as<std::uint16_t>();
      pcm.resize(x.size());
      for (std::size_t i = 0; i < x.size(); ++i) pcm[i] = u16_to_i16(x[i]);
      if (logged)
        log_buffer("u16", k, x.size(), channels_, channel_levels(float_view(pcm), channels_),
                   std::to_string(largest_magnitude(pcm)));
      break;
    }
    default:
      return;  // streams are built for the three formats only
  }
  const auto mono = downmix_to_mono(pcm, channels_);
  for (auto s : mono) {
    if (s != 0) {
      nonzero_chunk_count_->fetch_add(1);
      break;
    }
  }
  send_chunk_or_count_drop(sender_, resample_linear(mono, native_rate_, target_rate_), *dropped_chunks_);
}

AudioProvider::AudioProvider(std::shared_ptr<AudioHost> host, CaptureHolder holder)
    : host_(std::move(host)), holder_(std::move(holder)) {}

std::shared_ptr<Device> AudioProvider::resolve_device(std::string_view device_id) {
  if (!host_) return nullptr;
  auto found = look_up_input(*host_, device_id, kLiveCaptureLookup);
  return found ? found->device : nullptr;
}

std::expected<OpenedStream, AudioDeviceError> AudioProvider::start_capture(std::string_view device_id,
                                                                           const CaptureFormat& format) {
  std::lock_guard lock(holder_.active_stream->mutex);
  if (holder_.active_stream->stream) return std::unexpected(AudioDeviceError::of(AudioDeviceError::Kind::StreamAlreadyActive));
  if (format.bits_per_sample != 16)
    return std::unexpected(AudioDeviceError::format_unsupported(
        "bit_depth=" + std::to_string(format.bits_per_sample) + ") — only 16-bit output supported in V0.0"));
  auto device = resolve_device(device_id);
  if (!device) return std::unexpected(AudioDeviceError::of(AudioDeviceError::Kind::DeviceNotFound));
  holder_.dropped_chunks->store(0);
  auto opened = open_stream(*device, format, holder_.dropped_chunks);
  if (!opened) return opened;
  holder_.active_stream->stream = std::move(opened->stream);
  return opened;
}

std::expected<OpenedStream, AudioDeviceError> AudioProvider::open_stream(Device& device, const CaptureFormat& format,
                                                                         const Counter& dropped_chunks) {
  auto config = device.default_input_config();
  if (!config) return std::unexpected(AudioDeviceError::backend(std::move(config.error())));
  const std::string name = device.name().value_or("Unknown");
  auto chunks = new_chunk_channel();
  auto chunk_count = new_counter();
  auto nonzero = new_counter();
  if (config->format != SampleFormat::F32 && config->format != SampleFormat::I16 &&
      config->format != SampleFormat::U16)
    return std::unexpected(AudioDeviceError::format_unsupported(
        "device native format " + std::string(sample_format_name(config->format)) +
        " — only F32/I16/U16 supported in V0.0"));
  const StreamConfig stream_config{config->channels, config->sample_rate, config->format};
  CaptureCallback callback(ChannelSender<Pcm16Chunk>(chunks), chunk_count, nonzero, dropped_chunks,
                           config->sample_rate, format.sample_rate, config->channels);
  auto ended = std::make_shared<StreamEnd>();
  auto on_error = [ended](const std::string& description) {
    capture_error_callback(description);
    ended->set(description);
  };
  auto stream = device.build_input_stream(stream_config, std::move(callback), std::move(on_error));
  if (!stream) return std::unexpected(AudioDeviceError::backend(std::move(stream.error())));
  if (auto played = (*stream)->play(); !played) return std::unexpected(AudioDeviceError::backend(std::move(played.error())));
  log_stream_open(name, config->sample_rate, config->channels, sample_format_name(config->format), format.sample_rate);
  return OpenedStream{std::move(*stream),
                      name,
                      std::string(sample_format_name(config->format)),
                      config->sample_rate,
                      config->channels,
                      std::move(chunks),
                      std::move(chunk_count),
                      std::move(nonzero),
                      std::move(ended)};
}

std::expected<OpenedStream, AudioDeviceError> AudioProvider::adopt_stream(OpenedStream opened) {
  std::lock_guard lock(holder_.active_stream->mutex);
  if (holder_.active_stream->stream) return std::unexpected(AudioDeviceError::of(AudioDeviceError::Kind::StreamAlreadyActive));
  holder_.dropped_chunks->store(0);
  log_stream_open(opened.device_name, opened.native_sample_rate, opened.native_channels, opened.native_format,
                  kTargetSampleRate);
  holder_.active_stream->stream = std::move(opened.stream);
  return opened;
}

std::expected<void, AudioDeviceError> AudioProvider::stop_stream() {
  std::lock_guard lock(holder_.active_stream->mutex);
  if (!holder_.active_stream->stream) return std::unexpected(AudioDeviceError::of(AudioDeviceError::Kind::NoActiveStream));
  holder_.active_stream->stream.reset();
  return {};
}

}  // namespace kavo::audio
