// The pre-roll: a second microphone stream that keeps the newest 300 ms of 16 kHz mono
// float audio in a ring, so a press can take what was said just before it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "features/audio/audio_device_error.hpp"
#include "platform/audio/audio_host.hpp"
#include "runtime/async_mutex.hpp"
#include "runtime/channel.hpp"
#include "runtime/spawn.hpp"
#include "util/clock.hpp"

namespace kavo::audio {

inline constexpr std::size_t kPreRollCapacity = 4800;  // 300 ms at 16000 Hz
inline constexpr std::chrono::milliseconds kPreRollSpan{300};
inline constexpr std::size_t kPreRollBlockSlots = 64;

using SteadyTime = std::chrono::steady_clock::time_point;
using SampleBlock = std::vector<float>;

// The ring. Written only by the forwarder; never cleared, not even when the pre-roll stops.
class PreRollBuffer {
public:
  PreRollBuffer();

  // Each sample overwrites the oldest one once the ring is full.
  void write(std::span<const float> block, SteadyTime now);
  // Oldest sample first; at most 4800. Empty while the pre-roll should run but has
  // written nothing for longer than the ring's span (its device stalled or vanished):
  // what the ring holds then is not the audio just before `now`. A stopped pre-roll
  // keeps handing out its last samples.
  std::vector<float> snapshot(SteadyTime now) const;

  // Whether a pre-roll stream is meant to run (set by the start, cleared by the stop).
  void set_running(bool running) { running_.store(running); }
  bool running() const { return running_.load(); }

  std::size_t write_pos() const { return write_pos_; }
  std::size_t filled() const { return filled_; }
  std::size_t capacity() const { return kPreRollCapacity; }
  std::span<const float> samples() const { return samples_; }

private:
  std::vector<float> samples_;
  std::size_t write_pos_ = 0;
  std::size_t filled_ = 0;
  std::optional<SteadyTime> last_write_;
  std::atomic<bool> running_{false};
};

// The shared ring behind its asynchronous lock; take `lock` around every use of `buffer`.
struct PreRollRing {
  runtime::AsyncMutex lock;
  PreRollBuffer buffer;
};
using PreRollHandle = std::shared_ptr<PreRollRing>;

// Opens the pre-roll device (no id, "__default__" or an id without "::": the default
// input; otherwise the index-th device of that name, an unreadable index counting as
// 0, with no fallback) for F32 or I16 devices, and spawns the forwarder on `executor`,
// which owns the stream from then on. Blocking: run it on the blocking pool. Aborting
// the forwarder stops the stream and marks the pre-roll stopped.
std::expected<runtime::JoinHandle<void>, AudioDeviceError> start_pre_roll_capture(
    platform::audio::AudioHost& host, const std::optional<std::string>& device_id, PreRollHandle ring,
    runtime::Executor executor, const util::Clock& clock = util::system_clock());

// The stream callbacks' work on one device buffer: mix-down by averaging, then
// resampling to 16000 Hz (I16 samples are scaled by 1/32768 first).
SampleBlock pre_roll_block(std::span<const float> samples, std::uint16_t channels, std::uint32_t rate);
SampleBlock pre_roll_block(std::span<const std::int16_t> samples, std::uint16_t channels, std::uint32_t rate);

}  // namespace kavo::audio
