// The live microphone capture: one input device opened in its native format, each
// device buffer converted, mixed down and resampled to one Pcm16Chunk, handed over a
// 256-slot channel without ever waiting (a chunk that finds no room is dropped and counted).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "features/audio/audio_device_error.hpp"
#include "features/audio/channel_sender.hpp"
#include "features/audio/dsp.hpp"
#include "platform/audio/audio_host.hpp"
#include "runtime/channel.hpp"

namespace kavo::audio {

using platform::audio::AudioHost;
using platform::audio::Device;
using platform::audio::InputData;
using platform::audio::InputStream;

inline constexpr std::size_t kChunkSlots = 256;

using ChunkChannel = runtime::Channel<Pcm16Chunk>;
using Counter = std::shared_ptr<std::atomic<std::uint64_t>>;

inline Counter new_counter() { return std::make_shared<std::atomic<std::uint64_t>>(0); }
// A channel of `slots` chunks (the executor is not kept by the channel).
inline ChunkChannel new_chunk_channel(std::size_t slots = kChunkSlots) { return ChunkChannel(runtime::Executor(), slots); }

// What the pipeline asks for; only `sample_rate` shapes the output (always mono) and
// a `bits_per_sample` other than 16 is refused.
struct CaptureFormat {
  std::uint32_t sample_rate = kTargetSampleRate;
  std::uint16_t channels = 1;
  std::uint16_t bits_per_sample = 16;
};

// The live capture's slot: at most one running stream, and the chunks dropped since
// the last start.
struct CaptureHolder {
  struct Slot {
    std::mutex mutex;
    std::unique_ptr<InputStream> stream;
  };
  std::shared_ptr<Slot> active_stream;
  Counter dropped_chunks;
};
CaptureHolder new_capture_holder();

// Why a stream ended on its own: the layer's error text, once it has reported one.
class StreamEnd {
public:
  void set(std::string reason);  // keeps the first
  std::optional<std::string> reason() const;

private:
  mutable std::mutex mutex_;
  std::optional<std::string> reason_;
};

struct OpenedStream {
  std::unique_ptr<InputStream> stream;  // empty in start_capture's answer: the holder keeps it
  std::string device_name;              // "Unknown" when it cannot be read
  std::string native_format;            // "F32", "I16" or "U16"
  std::uint32_t native_sample_rate = 0;
  std::uint16_t native_channels = 0;
  ChunkChannel chunks;                  // closes when the stream is dropped or ends on its own
  Counter chunk_count;                  // data callbacks so far
  Counter nonzero_chunk_count;          // callbacks whose mono samples were not all 0
  std::shared_ptr<StreamEnd> ended = std::make_shared<StreamEnd>();
};

// The data callback of a live stream, for F32, I16 and U16 buffers. Logs each of its
// first 30 buffers ("[mic-callback] ...") and the first and every 100th dropped chunk.
class CaptureCallback {
public:
  CaptureCallback(ChannelSender<Pcm16Chunk> sender, Counter chunk_count, Counter nonzero_chunk_count,
                  Counter dropped_chunks, std::uint32_t native_rate, std::uint32_t target_rate,
                  std::uint16_t channels);
  void operator()(const InputData& data) const;

private:
  ChannelSender<Pcm16Chunk> sender_;
  Counter chunk_count_, nonzero_chunk_count_, dropped_chunks_;
  std::uint32_t native_rate_, target_rate_;
  std::uint16_t channels_;
};

// Hands one chunk over without waiting; a full or closed channel drops it and counts it.
void send_chunk_or_count_drop(const ChannelSender<Pcm16Chunk>& sender, Pcm16Chunk chunk,
                              std::atomic<std::uint64_t>& dropped_chunks);

// Stream errors while capturing are logged (and noted in the stream's StreamEnd).
void capture_error_callback(const std::string& description);

class AudioProvider {
public:
  AudioProvider(std::shared_ptr<AudioHost> host, CaptureHolder holder);

  // Opens `device_id` (live-capture lookup: anything short of a match is the default
  // input) and keeps the stream in the holder. Blocking.
  std::expected<OpenedStream, AudioDeviceError> start_capture(std::string_view device_id,
                                                              const CaptureFormat& format);
  std::shared_ptr<Device> resolve_device(std::string_view device_id);
  // The device in its default input configuration, started; `stream` is set.
  std::expected<OpenedStream, AudioDeviceError> open_stream(Device& device, const CaptureFormat& format,
                                                            const Counter& dropped_chunks);
  // Holds `opened.stream`, a stream already running on the device (StreamAlreadyActive
  // when one is held), and logs it as opened; the rest of `opened` is the answer.
  std::expected<OpenedStream, AudioDeviceError> adopt_stream(OpenedStream opened);
  // Drops the held stream (NoActiveStream when there is none).
  std::expected<void, AudioDeviceError> stop_stream();

  const CaptureHolder& holder() const { return holder_; }

private:
  std::shared_ptr<AudioHost> host_;
  CaptureHolder holder_;
};

}  // namespace kavo::audio
