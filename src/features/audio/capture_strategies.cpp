#include "features/audio/capture_strategies.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "features/audio/device_id.hpp"
#include "features/audio/dsp.hpp"
#include "util/diag.hpp"

namespace kavo::audio {

namespace {

using platform::audio::ConfigRange;
using platform::audio::InputData;
using platform::audio::SampleFormat;
using platform::audio::StreamConfig;
using platform::audio::sample_format_name;
using Kind = AudioDeviceError::Kind;

struct Preference {
  std::uint16_t channels;
  SampleFormat format;
  std::uint32_t rate;
};
constexpr Preference kPreferences[] = {
    {1, SampleFormat::F32, 48000},
    {2, SampleFormat::F32, 48000},
    {2, SampleFormat::F32, 44100},
    {2, SampleFormat::I16, 48000},
};

std::optional<StreamConfig> preferred_config(const std::vector<ConfigRange>& ranges) {
  for (const auto& want : kPreferences)
    for (const auto& range : ranges)
      if (range.channels == want.channels && range.format == want.format && range.covers(want.rate))
        return range.at(want.rate);
  return std::nullopt;
}

std::string describe(const StreamConfig& c) {
  return std::to_string(c.sample_rate) + "/" + std::to_string(c.channels) + "/" +
         std::string(sample_format_name(c.format));
}

bool accepted(SampleFormat f) { return f == SampleFormat::F32 || f == SampleFormat::I16 || f == SampleFormat::U16; }

void test_stream_error(const std::string& description) {
  util::diag("[capture_strategies] stream error: " + description);
}

std::int16_t from_view(float v) {
  return static_cast<std::int16_t>(std::clamp(v * 32767.0f, -32768.0f, 32767.0f));
}

}  // namespace

CaptureStrategy parse_capture_strategy(std::optional<std::string_view> text) {
  if (!text) return CaptureStrategy::Current;
  if (*text == "v0_compat") return CaptureStrategy::V0Compat;
  if (*text == "default") return CaptureStrategy::Default;
  if (*text == "name_exact") return CaptureStrategy::NameExact;
  if (*text == "explicit_config") return CaptureStrategy::ExplicitConfig;
  return CaptureStrategy::Current;
}

std::string_view capture_strategy_name(CaptureStrategy strategy) {
  switch (strategy) {
    case CaptureStrategy::V0Compat: return "v0_compat";
    case CaptureStrategy::Current: return "current";
    case CaptureStrategy::Default: return "default";
    case CaptureStrategy::NameExact: return "name_exact";
    case CaptureStrategy::ExplicitConfig: return "explicit_config";
  }
  return "current";
}

ChannelSelector new_channel_selector(std::uint16_t channels) {
  ChannelSelector s;
  s.levels.assign(std::max<std::uint16_t>(channels, 1), 0.0f);
  return s;
}

std::size_t select_active_channel(ChannelSelector& selector, std::span<const float> view, std::uint16_t channels) {
  if (channels < 2) return 0;
  if (selector.levels.size() != channels) selector.levels.assign(channels, 0.0f);
  std::size_t candidate = 0;
  for (std::size_t k = 0; k < channels; ++k) {
    const float level = channel_level(view, channels, k);
    selector.levels[k] = selector.levels[k] * (1.0f - selector.smoothing) + level * selector.smoothing;
    if (selector.levels[k] >= selector.levels[candidate]) candidate = k;
  }
  if (selector.active_channel >= channels) selector.active_channel = 0;
  if (candidate != selector.active_channel &&
      selector.levels[candidate] > 1.5f * selector.levels[selector.active_channel])
    selector.active_channel = candidate;
  return selector.active_channel;
}

TestCaptureCallback::TestCaptureCallback(ChannelSender<Pcm16Chunk> sender, std::shared_ptr<TestCaptureCounters> counters,
                                         std::uint16_t channels, std::uint32_t native_rate, std::uint32_t target_rate,
                                         std::optional<ChannelSelector> selector)
    : sender_(std::move(sender)),
      counters_(std::move(counters)),
      channels_(std::max<std::uint16_t>(channels, 1)),
      native_rate_(native_rate),
      target_rate_(target_rate),
      selector_(std::move(selector)) {}

void TestCaptureCallback::operator()(const InputData& data) {
  counters_->chunk_count.fetch_add(1);
  std::vector<float> view;
  std::vector<std::int16_t> pcm;  // the buffer as signed 16-bit (mix-down family)
  switch (data.format) {
    case SampleFormat::F32: {
      const auto x = data.as<float>();
      view.assign(x.begin(), x.end());
      if (!selector_) pcm = f32_to_i16_pcm(x);
      break;
    }
    case SampleFormat::I16: {
      const auto x = data.as<std::int16_t>();
      pcm.assign(x.begin(), x.end());
      view.resize(x.size());
      for (std::size_t i = 0; i < x.size(); ++i) view[i] = static_cast<float>(x[i]) / 32767.0f;
      break;
    }
    case SampleFormat::U16: {
      const auto x = data.as<std::uint16_t>();
      pcm.resize(x.size());
      view.resize(x.size());
      for (std::size_t i = 0; i < x.size(); ++i) {
        pcm[i] = u16_to_i16(x[i]);
        view[i] = (static_cast<float>(x[i]) - 32768.0f) / 32767.0f;
      }
      break;
    }
    default:
      return;
  }
  counters_->channel_levels.store(pack_channel_levels(channel_levels(view, channels_)));

  std::vector<std::int16_t> mono;
  if (selector_) {
    const std::size_t m = select_active_channel(*selector_, view, channels_);
    for (std::size_t i = m; i < view.size(); i += channels_)
      mono.push_back(data.format == SampleFormat::F32 ? f32_to_i16(view[i]) : from_view(view[i]));
  } else {
    mono = downmix_to_mono(pcm, channels_);
  }
  if (std::any_of(mono.begin(), mono.end(), [](std::int16_t s) { return s != 0; }))
    counters_->nonzero_chunk_count.fetch_add(1);
  if (!sender_.try_send(resample_linear(mono, native_rate_, target_rate_))) counters_->dropped_chunk_count.fetch_add(1);
}

std::expected<TestCaptureStream, AudioDeviceError> open_test_capture_stream(platform::audio::AudioHost& host,
                                                                            std::optional<std::string_view> device_id,
                                                                            const CaptureFormat& format,
                                                                            CaptureStrategy strategy) {
  // 1. The device.
  std::shared_ptr<Device> device;
  if (strategy == CaptureStrategy::Default) {
    device = host.default_input_device();
    if (!device) return std::unexpected(AudioDeviceError::of(Kind::NoInputDevice));
  } else {
    const bool by_name = strategy == CaptureStrategy::V0Compat || strategy == CaptureStrategy::NameExact;
    auto found = look_up_input(host, device_id, by_name ? kTestByNameLookup : kTestByIdLookup);
    if (!found) return std::unexpected(AudioDeviceError::backend(std::move(found.error())));
    if (!found->device)
      return std::unexpected(AudioDeviceError::of(found->by_default ? Kind::NoInputDevice : Kind::DeviceNotFound));
    device = std::move(found->device);
  }
  const std::string name = device->name().value_or("Unknown");

  // 2. The configuration.
  StreamConfig config;
  bool fallback = false;
  std::optional<StreamConfig> preferred;
  if (strategy == CaptureStrategy::ExplicitConfig) {
    auto ranges = device->supported_input_configs();
    if (!ranges) return std::unexpected(AudioDeviceError::backend(std::move(ranges.error())));
    preferred = preferred_config(*ranges);
  }
  if (preferred) {
    config = *preferred;
  } else {
    auto standard = device->default_input_config();
    if (!standard) return std::unexpected(AudioDeviceError::backend(std::move(standard.error())));
    config = *standard;
    fallback = strategy == CaptureStrategy::ExplicitConfig;
  }
  const std::string attempted = describe(config) + (fallback ? " (fallback)" : "");

  // 3. The stream.
  auto receiver = new_chunk_channel();
  auto counters = std::make_shared<TestCaptureCounters>();
  if (!accepted(config.format)) {
    const std::string format_name(sample_format_name(config.format));
    return std::unexpected(AudioDeviceError::format_unsupported(
        strategy == CaptureStrategy::V0Compat ? "v0_compat: device format " + format_name + " not in F32/I16/U16"
                                              : "sample format " + format_name + " not in F32/I16/U16"));
  }
  std::optional<ChannelSelector> selector;
  if (strategy == CaptureStrategy::Current) selector = new_channel_selector(config.channels);
  TestCaptureCallback callback(ChannelSender<Pcm16Chunk>(receiver), counters, config.channels, config.sample_rate,
                               format.sample_rate, std::move(selector));
  auto stream = device->build_input_stream(config, std::move(callback), &test_stream_error);
  if (!stream) return std::unexpected(AudioDeviceError::backend(std::move(stream.error())));
  if (auto played = (*stream)->play(); !played) return std::unexpected(AudioDeviceError::backend(std::move(played.error())));

  return TestCaptureStream{std::move(*stream),
                           name,
                           std::string(sample_format_name(config.format)),
                           config.sample_rate,
                           config.channels,
                           attempted,
                           describe(config),
                           std::move(receiver),
                           std::move(counters),
                           std::string(capture_strategy_name(strategy))};
}

}  // namespace kavo::audio
