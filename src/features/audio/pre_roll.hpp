// The pre-roll: a second microphone stream that keeps the newest 300 ms of 16 kHz mono
// float audio in a ring, so a press can take what was said just before it. The stream
// follows its device: when it ends (device unplugged, sound server restarted) it is
// opened again, on the default input when that is what was asked for. A press may also
// tap the stream: from the press on, its own buffers feed a turn's live capture, and the
// audio just before the press is cut at that exact buffer.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "features/audio/audio_device_error.hpp"
#include "features/audio/capture_provider.hpp"
#include "platform/audio/audio_host.hpp"
#include "runtime/async_mutex.hpp"
#include "runtime/channel.hpp"
#include "runtime/notifier.hpp"
#include "runtime/spawn.hpp"
#include "util/clock.hpp"

namespace kavo::audio {

inline constexpr std::size_t kPreRollCapacity = 4800;  // 300 ms at 16000 Hz
inline constexpr std::chrono::milliseconds kPreRollSpan{300};
inline constexpr std::size_t kPreRollBlockSlots = 64;
// How far back a tap's cut may reach: the ring's span plus the press's way to us.
inline constexpr std::size_t kPreRollHistory = 16000;  // 1 s
inline constexpr std::chrono::milliseconds kPreRollReopenDelay{500};
// How often the stream hands its audio over: at the device buffer's pace during a press,
// in bursts while the ring only waits for the next one. A resting burst lasts no longer
// than the ring's span: when the key-down's flush comes after the press's tap, the tap's
// chunks (what the burst held) and its cut (the rest of the span) still make the span.
inline constexpr std::chrono::milliseconds kPreRollLivePeriod{10};
inline constexpr std::chrono::milliseconds kPreRollRestingPeriod{300};
static_assert(kPreRollRestingPeriod <= kPreRollSpan);

using SteadyTime = std::chrono::steady_clock::time_point;
using SampleBlock = std::vector<float>;

// The ring. Written only by the forwarder; never cleared, not even when the pre-roll stops.
class PreRollBuffer {
public:
  PreRollBuffer();

  // Each sample overwrites the oldest one once the ring is full.
  void write(std::span<const float> block);
  // The device handed over `samples` (at 16 kHz) at `at`: the forwarder tells each
  // buffer it writes, the stream's audio thread each one lost on the way (a full
  // channel), so a burst counts whole. Thread-safe.
  void delivered(std::size_t samples, SteadyTime at);
  // Oldest sample first; at most 4800. Empty while the pre-roll should run but its
  // stream is late by more than the ring's span: what the ring holds then is not the
  // audio just before `now`. The stream's own pace sets when it is late: audio that came
  // in one burst covers the time it lasts (a device that hands over a second at a time
  // is due again a second later). A stopped pre-roll keeps handing out its last samples.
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
  // The delivered audio lasts until then (steady-clock ticks; kNotYet before any).
  static constexpr SteadyTime::rep kNotYet = std::numeric_limits<SteadyTime::rep>::min();
  std::atomic<SteadyTime::rep> covered_until_{kNotYet};
  std::atomic<bool> running_{false};
};

// The newest samples of the stream, longer than the ring, for a tap's cut.
class SampleHistory {
public:
  explicit SampleHistory(std::size_t capacity = kPreRollHistory);
  void write(std::span<const float> block);
  // The newest `n` samples (fewer when it holds fewer), oldest first.
  std::vector<float> last(std::size_t n) const;

private:
  std::vector<float> samples_;
  std::size_t pos_ = 0;
  std::size_t filled_ = 0;
};

// The device a running pre-roll stream was opened on, in the configuration it runs.
struct PreRollSource {
  std::string key;   // Device::key()
  std::string name;  // "Unknown" when it cannot be read
  platform::audio::StreamConfig config;
};

// One press's claim on the pre-roll stream. Shared by the stream's audio thread, the
// forwarder and the turn that takes it; every member is thread-safe.
class PressTap {
public:
  // `live` turns the stream's buffers into the turn's chunks; `opened` holds its channel
  // and counters (no stream).
  PressTap(SteadyTime press, std::shared_ptr<const PreRollSource> source, CaptureCallback live, OpenedStream opened);

  SteadyTime press() const { return press_; }
  const std::shared_ptr<const PreRollSource>& source() const { return source_; }

  // Audio thread, every buffer of the stream from the claim's first on: each goes to the
  // live callback until end().
  void deliver(const platform::audio::InputData& data);
  std::optional<std::uint64_t> first_seq() const;
  // The claim begins at buffer `seq`: set at the install, before any buffer comes.
  void claim_from(std::uint64_t seq);

  // The audio before the claim began (set once, by the forwarder).
  void set_cut(std::vector<float> before);
  std::optional<std::vector<float>> cut() const;

  // No more buffers; the live callback (and with it the chunk channel's sending end)
  // goes. `reason`: why the stream ended, when it did on its own.
  void end(std::optional<std::string> reason = std::nullopt);
  bool ended() const;

  // The chunk channel, counters and device facts, once: the turn that rides on the tap.
  std::optional<OpenedStream> take_opened();

private:
  const SteadyTime press_;
  const std::shared_ptr<const PreRollSource> source_;
  std::atomic<std::shared_ptr<const CaptureCallback>> live_;
  std::atomic<std::uint64_t> first_seq_{kNoSeq};
  std::atomic<bool> ended_{false};
  const std::shared_ptr<StreamEnd> stream_end_;  // the turn's view of why the stream ended
  mutable std::mutex mutex_;  // guards the two below
  std::optional<std::vector<float>> cut_;
  std::optional<OpenedStream> opened_;
  static constexpr std::uint64_t kNoSeq = ~std::uint64_t{0};
};

// The shared ring behind its asynchronous lock; take `lock` around every use of `buffer`
// and `history`. `source` and `tap` are read by the stream's audio thread, which also
// gives `buffer` the stream's pace (`delivered`, lock-free).
struct PreRollRing {
  runtime::AsyncMutex lock;
  PreRollBuffer buffer;
  SampleHistory history;
  std::optional<std::uint64_t> last_written;  // under `lock`: the newest buffer in `history`
  SteadyTime last_at{};                       // under `lock`: when it came
  runtime::Notifier cut_made;  // a tap got its cut
  std::atomic<std::shared_ptr<const PreRollSource>> source;  // nullptr while no stream runs
  std::atomic<std::shared_ptr<PressTap>> tap;                // the last press's, until it is let go
  // A buffer's number and the tap it goes to are taken together, so a tap installed
  // between two buffers knows the first one it gets.
  std::mutex seq_mutex;
  std::uint64_t next_seq = 0;  // under seq_mutex
  // The stream's delivery period follows the hotkey and the tap (pre_roll_delivery_period).
  std::mutex pace_mutex;
  bool held = false;                                  // under pace_mutex
  std::weak_ptr<platform::audio::InputStream> paced;  // under pace_mutex: the running stream
  std::chrono::milliseconds asked{0};                 // under pace_mutex: its period, 0 unknown
};
using PreRollHandle = std::shared_ptr<PreRollRing>;

// The running stream's delivery period: live while the push-to-talk hotkey is held or a
// press's tap rides on the stream (the turn's audio goes out as it comes, and the audio
// the server still holds at the key-down comes at once), resting otherwise: the ring is
// read only at the next press, and the key-down makes the stream live again before the
// press's tap takes the ring. The buffers of one burst reach the forwarder together (at
// most kPreRollBlockSlots at a time), so a burst wakes it once.
std::chrono::milliseconds pre_roll_delivery_period(bool held, bool tapped);
// The push-to-talk hotkey went down (true) or up; the stream follows at once.
void set_pre_roll_held(PreRollRing& ring, bool held);

// Opens the pre-roll device (no id, "__default__" or an id without "::": the default
// input; otherwise the index-th device of that name, an unreadable index counting as
// 0, with no fallback) for F32 or I16 devices, and spawns the forwarder on `executor`,
// which owns the stream from then on. When the stream ends on its own the forwarder
// opens the same id again every 500 ms (on `blocking`, inline when empty) until it
// runs. Blocking: run it on the blocking pool. Aborting the forwarder stops the stream
// and marks the pre-roll stopped.
std::expected<runtime::JoinHandle<void>, AudioDeviceError> start_pre_roll_capture(
    platform::audio::AudioHost& host, const std::optional<std::string>& device_id, PreRollHandle ring,
    runtime::Executor executor, const util::Clock& clock = util::system_clock(), runtime::Executor blocking = {});

// A tap on the running pre-roll stream for a press at `press`, installed in place of
// the last one (which is let go); nullptr when no pre-roll stream runs. Its chunks are
// counted as the live capture's (`dropped_chunks`: the holder's counter).
std::shared_ptr<PressTap> tap_pre_roll(const PreRollHandle& ring, SteadyTime press, const Counter& dropped_chunks);
// Under `ring.lock`: gives the installed tap its cut now when every buffer before its
// claim is in the history already; true when it has its cut.
bool cut_when_ready(PreRollRing& ring);
// Lets `tap` go when it is still the installed one.
void release_tap(const PreRollHandle& ring, const std::shared_ptr<PressTap>& tap);
// The live capture's stream for a turn that rides on `tap`: dropping it lets the tap go.
std::unique_ptr<platform::audio::InputStream> tap_stream(PreRollHandle ring, std::shared_ptr<PressTap> tap);

// The stream callbacks' work on one device buffer: mix-down by averaging, then
// resampling to 16000 Hz (I16 samples are scaled by 1/32768 first).
SampleBlock pre_roll_block(std::span<const float> samples, std::uint16_t channels, std::uint32_t rate);
SampleBlock pre_roll_block(std::span<const std::int16_t> samples, std::uint16_t channels, std::uint32_t rate);

// How many samples at 16 kHz lie between `from` and `to` (0 when `to` is not later).
std::size_t samples_between(SteadyTime from, SteadyTime to);

}  // namespace kavo::audio
