// The microphone test's ways of opening a device: five strategies that choose the
// device and its configuration differently, each giving the same 16 kHz mono chunks
// over a 256-slot channel and four shared counters for the test's pump.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "features/audio/audio_device_error.hpp"
#include "features/audio/capture_provider.hpp"
#include "platform/audio/audio_host.hpp"

namespace kavo::audio {

enum class CaptureStrategy { V0Compat, Current, Default, NameExact, ExplicitConfig };

// "v0_compat", "current", "default", "name_exact", "explicit_config" (exact, case-sensitive);
// anything else, and no text, is Current.
CaptureStrategy parse_capture_strategy(std::optional<std::string_view> text);
std::string_view capture_strategy_name(CaptureStrategy strategy);

struct TestCaptureCounters {
  std::atomic<std::uint64_t> chunk_count{0};
  std::atomic<std::uint64_t> nonzero_chunk_count{0};
  std::atomic<std::uint64_t> dropped_chunk_count{0};
  std::atomic<std::uint64_t> channel_levels{0};  // pack_channel_levels of the latest buffer
};

// The channel choice of the Current strategy: the loudest smoothed channel, moved to
// only when it is more than 1.5 times as loud as the one in use.
struct ChannelSelector {
  std::vector<float> levels;  // one per channel, smoothed
  std::size_t active_channel = 0;
  float smoothing = 0.05f;
};
ChannelSelector new_channel_selector(std::uint16_t channels);
std::size_t select_active_channel(ChannelSelector& selector, std::span<const float> view, std::uint16_t channels);

struct TestCaptureStream {
  std::unique_ptr<platform::audio::InputStream> stream;  // capture runs while it lives
  std::string resolved_device_name;                      // "Unknown" when it cannot be read
  std::string native_sample_format;                      // "F32", "I16" or "U16"
  std::uint32_t native_sample_rate = 0;
  std::uint16_t native_channels = 0;
  std::string config_attempted;  // "{rate}/{channels}/{format}", " (fallback)" when explicit_config fell back
  std::string config_actual;     // the same without the suffix
  ChunkChannel receiver;         // closes when `stream` is dropped or ends on its own
  std::shared_ptr<TestCaptureCounters> counters;
  std::string strategy_used;
};

// Opens the test's stream (blocking). An absent id and "__default__" mean the default
// input for every strategy.
std::expected<TestCaptureStream, AudioDeviceError> open_test_capture_stream(platform::audio::AudioHost& host,
                                                                            std::optional<std::string_view> device_id,
                                                                            const CaptureFormat& format,
                                                                            CaptureStrategy strategy);

// The test streams' data callbacks, for F32, I16 and U16 buffers: the mix-down family,
// or (with a selector) the channel-selection family.
class TestCaptureCallback {
public:
  TestCaptureCallback(ChannelSender<Pcm16Chunk> sender, std::shared_ptr<TestCaptureCounters> counters,
                      std::uint16_t channels, std::uint32_t native_rate, std::uint32_t target_rate,
                      std::optional<ChannelSelector> selector);
  void operator()(const platform::audio::InputData& data);

private:
  ChannelSender<Pcm16Chunk> sender_;
  std::shared_ptr<TestCaptureCounters> counters_;
  std::uint16_t channels_;
  std::uint32_t native_rate_, target_rate_;
  std::optional<ChannelSelector> selector_;
};

}  // namespace kavo::audio
