#include "features/audio/pre_roll.hpp"

#include <algorithm>
#include <utility>

#include "features/audio/channel_sender.hpp"
#include "features/audio/device_id.hpp"
#include "features/audio/dsp.hpp"
#include "runtime/sleep.hpp"

namespace kavo::audio {

namespace {

using platform::audio::InputData;
using platform::audio::InputStream;
using platform::audio::SampleFormat;

// Longest stretch a burst of audio may cover ahead of the clock (a device's clock that
// runs fast must not postpone the staleness for ever).
constexpr std::chrono::seconds kLongestBurst{2};

// One device buffer on its way to the forwarder: its place in the stream and when it came.
struct StampedBlock {
  std::uint64_t seq = 0;
  SteadyTime at;
  SampleBlock samples;
};
// The buffers of one hand-over from the device, sent together so that a burst wakes the
// forwarder once; at most kPreRollBlockSlots of them.
using StampedBurst = std::vector<StampedBlock>;
using BlockChannel = runtime::Channel<StampedBurst>;

// A running pre-roll stream with what its forwarder needs.
struct OpenPreRoll {
  std::shared_ptr<InputStream> stream;  // the ring's pace holds it weakly
  BlockChannel blocks;
  std::shared_ptr<const PreRollSource> source;
  std::shared_ptr<StreamEnd> ended;
};

// Asks the running stream for the period the hotkey and the tap call for, when it changed.
void repace(PreRollRing& ring) {
  std::lock_guard lock(ring.pace_mutex);
  const auto stream = ring.paced.lock();
  if (!stream) return;
  const auto period = pre_roll_delivery_period(ring.held, ring.tap.load() != nullptr);
  if (period == ring.asked) return;
  ring.asked = period;
  stream->set_delivery_period(period);
}

// `stream` is the running one from now on.
void pace(PreRollRing& ring, const std::shared_ptr<InputStream>& stream) {
  {
    std::lock_guard lock(ring.pace_mutex);
    ring.paced = stream;
    ring.asked = std::chrono::milliseconds{0};
  }
  repace(ring);
}

// Marks the pre-roll stopped when the forwarder is torn down (aborted).
class RunningMark {
public:
  explicit RunningMark(PreRollHandle ring) : ring_(std::move(ring)) {}
  RunningMark(RunningMark&& other) noexcept : ring_(std::move(other.ring_)) {}
  RunningMark& operator=(RunningMark&&) = delete;
  ~RunningMark() {
    if (!ring_) return;
    ring_->buffer.set_running(false);
    ring_->source.store(nullptr);
    if (auto tap = ring_->tap.exchange(nullptr)) tap->end();
  }

private:
  PreRollHandle ring_;
};

// Writes `block` at `pos` as one sample after another would: the oldest are overwritten.
void ring_write(std::vector<float>& ring, std::size_t& pos, std::size_t& filled, std::span<const float> block) {
  const std::size_t capacity = ring.size();
  if (capacity == 0) return;
  filled = std::min(capacity, filled + block.size());
  if (block.size() > capacity) {
    pos = (pos + block.size() - capacity) % capacity;
    block = block.last(capacity);
  }
  const std::size_t to_end = std::min(block.size(), capacity - pos);
  std::copy_n(block.begin(), to_end, ring.begin() + static_cast<std::ptrdiff_t>(pos));
  std::copy(block.begin() + static_cast<std::ptrdiff_t>(to_end), block.end(), ring.begin());
  pos = (pos + block.size()) % capacity;
}

std::chrono::nanoseconds duration_of(std::size_t samples) {
  return std::chrono::nanoseconds(static_cast<std::int64_t>(samples) * 1'000'000'000 / kTargetSampleRate);
}

std::expected<OpenPreRoll, AudioDeviceError> open_pre_roll(platform::audio::AudioHost& host,
                                                           const std::optional<std::string>& device_id,
                                                           const PreRollHandle& ring, const runtime::Executor& executor,
                                                           const util::Clock& clock) {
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
  // The ring is reached without its lock: only `tap` and the buffer's pace are used here.
  platform::audio::DataCallback on_data = [sender = ChannelSender<StampedBurst>(blocks), channels, rate, ring,
                                           clock = &clock, burst = StampedBurst()](const InputData& data) mutable {
    const auto at = clock->monotonic();
    std::uint64_t k = 0;
    std::shared_ptr<PressTap> tap;
    {
      std::lock_guard lock(ring->seq_mutex);
      k = ring->next_seq++;
      tap = ring->tap.load();
    }
    if (tap) tap->deliver(data);
    SampleBlock block;
    if (data.format == SampleFormat::F32)
      block = pre_roll_block(data.as<float>(), channels, rate);
    else if (data.format == SampleFormat::I16)
      block = pre_roll_block(data.as<std::int16_t>(), channels, rate);
    else
      return;
    burst.push_back(StampedBlock{k, at, std::move(block)});
    if (data.more && burst.size() < kPreRollBlockSlots) return;
    // Buffers the full channel cannot take (a burst of seconds outruns the forwarder)
    // still count for the stream's pace; the forwarder counts the others as it writes
    // them, after the ring knows the stream.
    std::vector<std::pair<std::size_t, SteadyTime>> lost;
    for (const auto& b : burst) lost.emplace_back(b.samples.size(), b.at);
    if (!sender.try_send(std::exchange(burst, {})))
      for (const auto& [samples, when] : lost) ring->buffer.delivered(samples, when);
  };
  auto ended = std::make_shared<StreamEnd>();
  auto stream = device.build_input_stream(*config, std::move(on_data),
                                          [ended](const std::string& description) { ended->set(description); });
  if (!stream) return std::unexpected(AudioDeviceError::backend(std::move(stream.error())));
  if (auto played = (*stream)->play(); !played) return std::unexpected(AudioDeviceError::backend(std::move(played.error())));
  auto source = std::make_shared<const PreRollSource>(PreRollSource{device.key(), device.name().value_or("Unknown"), *config});
  return OpenPreRoll{std::move(*stream), std::move(blocks), std::move(source), std::move(ended)};
}

// The installed tap's cut from what the history holds now. Under the ring's lock.
void make_cut(PreRollRing& ring, PressTap& tap) {
  const auto reach = ring.last_written ? samples_between(tap.press() - kPreRollSpan, ring.last_at) : 0;
  tap.set_cut(ring.history.last(reach));
  ring.cut_made.notify_waiters();
}

// Blocks into the ring until the stream ends. A tap's cut is made once the block before
// its first is in, or at its first block when that one was lost on the way.
runtime::Task<void> forward_blocks(OpenPreRoll& open, const PreRollHandle& ring) {
  for (;;) {
    auto burst = co_await open.blocks.receive();
    if (!burst) co_return;
    for (auto& block : *burst) {
      auto lock = co_await ring->lock.lock();
      if (auto tap = ring->tap.load(); tap && !tap->cut()) {
        if (const auto first = tap->first_seq(); first && block.seq >= *first) make_cut(*ring, *tap);
      }
      ring->buffer.delivered(block.samples.size(), block.at);
      ring->buffer.write(block.samples);
      ring->history.write(block.samples);
      ring->last_written = block.seq;
      ring->last_at = block.at;
      (void)cut_when_ready(*ring);
    }
  }
}

// `mark` lives as long as the forwarder: its end (an abort) marks the pre-roll stopped.
runtime::Task<void> run_pre_roll_forwarder([[maybe_unused]] RunningMark mark, OpenPreRoll open, platform::audio::AudioHost& host,
                                           std::optional<std::string> device_id, PreRollHandle ring,
                                           runtime::Executor executor, runtime::Executor blocking,
                                           const util::Clock& clock) {
  for (;;) {
    co_await forward_blocks(open, ring);
    // The stream ended on its own: a turn riding on it ends with it.
    ring->source.store(nullptr);
    if (auto tap = ring->tap.exchange(nullptr)) tap->end(open.ended->reason());
    open.stream.reset();
    for (;;) {
      co_await runtime::sleep_for(kPreRollReopenDelay);
      auto job = [&host, device_id, ring, executor, &clock] { return open_pre_roll(host, device_id, ring, executor, clock); };
      std::expected<OpenPreRoll, AudioDeviceError> again = std::unexpected(AudioDeviceError::of(AudioDeviceError::Kind::NoInputDevice));
      if (blocking) {
        auto done = co_await runtime::run_blocking(blocking, std::move(job));
        if (!done) continue;
        again = std::move(*done);
      } else {
        again = job();
      }
      if (!again) continue;
      open = std::move(*again);
      ring->source.store(open.source);
      pace(*ring, open.stream);
      break;
    }
  }
}

}  // namespace

PreRollBuffer::PreRollBuffer() : samples_(kPreRollCapacity, 0.0f) {}

void PreRollBuffer::write(std::span<const float> block) { ring_write(samples_, write_pos_, filled_, block); }

void PreRollBuffer::delivered(std::size_t samples, SteadyTime at) {
  auto covered = covered_until_.load();
  for (;;) {
    const auto from = covered == kNotYet ? at : std::max(SteadyTime(SteadyTime::duration(covered)), at);
    const auto until = std::min<SteadyTime>(from + duration_of(samples), at + kLongestBurst);
    if (covered_until_.compare_exchange_weak(covered, until.time_since_epoch().count())) return;
  }
}

std::vector<float> PreRollBuffer::snapshot(SteadyTime now) const {
  const auto covered = covered_until_.load();
  if (running() && (covered == kNotYet || now > SteadyTime(SteadyTime::duration(covered)) + kPreRollSpan)) return {};
  if (filled_ < kPreRollCapacity) return {samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(filled_)};
  std::vector<float> out;
  out.reserve(kPreRollCapacity);
  out.insert(out.end(), samples_.begin() + static_cast<std::ptrdiff_t>(write_pos_), samples_.end());
  out.insert(out.end(), samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(write_pos_));
  return out;
}

SampleHistory::SampleHistory(std::size_t capacity) : samples_(capacity, 0.0f) {}

void SampleHistory::write(std::span<const float> block) { ring_write(samples_, pos_, filled_, block); }

std::vector<float> SampleHistory::last(std::size_t n) const {
  n = std::min(n, filled_);
  std::vector<float> out;
  out.reserve(n);
  const std::size_t cap = samples_.size();
  for (std::size_t i = 0, at = (pos_ + cap - n) % cap; i < n; ++i, at = (at + 1) % cap) out.push_back(samples_[at]);
  return out;
}

PressTap::PressTap(SteadyTime press, std::shared_ptr<const PreRollSource> source, CaptureCallback live,
                   OpenedStream opened)
    : press_(press),
      source_(std::move(source)),
      live_(std::make_shared<const CaptureCallback>(std::move(live))),
      stream_end_(opened.ended),
      opened_(std::move(opened)) {}

void PressTap::deliver(const InputData& data) {
  if (auto live = live_.load()) (*live)(data);
}

void PressTap::claim_from(std::uint64_t seq) { first_seq_.store(seq); }

std::optional<std::uint64_t> PressTap::first_seq() const {
  const auto seq = first_seq_.load();
  if (seq == kNoSeq) return std::nullopt;
  return seq;
}

void PressTap::set_cut(std::vector<float> before) {
  std::lock_guard lock(mutex_);
  if (!cut_) cut_ = std::move(before);
}

std::optional<std::vector<float>> PressTap::cut() const {
  std::lock_guard lock(mutex_);
  return cut_;
}

void PressTap::end(std::optional<std::string> reason) {
  if (reason) stream_end_->set(*reason);
  ended_.store(true);
  live_.store(nullptr);
}

bool PressTap::ended() const { return ended_.load(); }

std::optional<OpenedStream> PressTap::take_opened() {
  std::lock_guard lock(mutex_);
  auto out = std::move(opened_);
  opened_.reset();
  return out;
}

std::shared_ptr<PressTap> tap_pre_roll(const PreRollHandle& ring, SteadyTime press, const Counter& dropped_chunks) {
  auto source = ring->source.load();
  if (!source) return nullptr;
  auto chunks = new_chunk_channel();
  auto chunk_count = new_counter();
  auto nonzero = new_counter();
  CaptureCallback live(ChannelSender<Pcm16Chunk>(chunks), chunk_count, nonzero, dropped_chunks,
                       source->config.sample_rate, kTargetSampleRate, source->config.channels);
  OpenedStream opened{nullptr,
                      source->name,
                      std::string(platform::audio::sample_format_name(source->config.format)),
                      source->config.sample_rate,
                      source->config.channels,
                      std::move(chunks),
                      std::move(chunk_count),
                      std::move(nonzero)};
  auto tap = std::make_shared<PressTap>(press, source, std::move(live), std::move(opened));
  std::shared_ptr<PressTap> old;
  {
    std::lock_guard lock(ring->seq_mutex);
    tap->claim_from(ring->next_seq);
    old = ring->tap.exchange(tap);
  }
  if (old) old->end();
  // The stream may have ended between the two reads: then nothing ends this tap.
  if (ring->source.load() != source) {
    release_tap(ring, tap);
    return nullptr;
  }
  repace(*ring);
  return tap;
}

bool cut_when_ready(PreRollRing& ring) {
  auto tap = ring.tap.load();
  if (!tap) return false;
  if (tap->cut()) return true;
  const auto first = tap->first_seq();
  if (!first || !ring.last_written || *ring.last_written + 1 != *first) return false;
  make_cut(ring, *tap);
  return true;
}

void release_tap(const PreRollHandle& ring, const std::shared_ptr<PressTap>& tap) {
  if (!tap) return;
  auto expected = tap;
  ring->tap.compare_exchange_strong(expected, nullptr);
  tap->end();
  repace(*ring);
}

std::chrono::milliseconds pre_roll_delivery_period(bool held, bool tapped) {
  return held || tapped ? kPreRollLivePeriod : kPreRollRestingPeriod;
}

void set_pre_roll_held(PreRollRing& ring, bool held) {
  {
    std::lock_guard lock(ring.pace_mutex);
    ring.held = held;
  }
  repace(ring);
}

namespace {

class TapStream final : public InputStream {
public:
  TapStream(PreRollHandle ring, std::shared_ptr<PressTap> tap) : ring_(std::move(ring)), tap_(std::move(tap)) {}
  ~TapStream() override { release_tap(ring_, tap_); }
  std::expected<void, std::string> play() override { return {}; }

private:
  PreRollHandle ring_;
  std::shared_ptr<PressTap> tap_;
};

}  // namespace

std::unique_ptr<InputStream> tap_stream(PreRollHandle ring, std::shared_ptr<PressTap> tap) {
  return std::make_unique<TapStream>(std::move(ring), std::move(tap));
}

SampleBlock pre_roll_block(std::span<const float> samples, std::uint16_t channels, std::uint32_t rate) {
  return mono_resampled(samples, channels, rate, kTargetSampleRate);
}

SampleBlock pre_roll_block(std::span<const std::int16_t> samples, std::uint16_t channels, std::uint32_t rate) {
  return mono_resampled(samples, channels, rate, kTargetSampleRate);
}

std::size_t samples_between(SteadyTime from, SteadyTime to) {
  if (to <= from) return 0;
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count();
  return static_cast<std::size_t>(ns * static_cast<std::int64_t>(kTargetSampleRate) / 1'000'000'000);
}

std::expected<runtime::JoinHandle<void>, AudioDeviceError> start_pre_roll_capture(
    platform::audio::AudioHost& host, const std::optional<std::string>& device_id, PreRollHandle ring,
    runtime::Executor executor, const util::Clock& clock, runtime::Executor blocking) {
  auto open = open_pre_roll(host, device_id, ring, executor, clock);
  if (!open) return std::unexpected(std::move(open.error()));
  ring->buffer.set_running(true);
  ring->source.store(open->source);
  pace(*ring, open->stream);
  RunningMark mark(ring);
  return runtime::spawn(executor, run_pre_roll_forwarder(std::move(mark), std::move(*open), host, device_id,
                                                         std::move(ring), executor, std::move(blocking), clock));
}

}  // namespace kavo::audio
