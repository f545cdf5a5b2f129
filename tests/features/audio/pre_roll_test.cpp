/*
 * Checks the 300 ms microphone ring, first as plain data with times and samples passed in, then
 * behind a running capture. In the capture tests a fake stream hands buffers to the task begun by
 * start(); its forwarder converts them and writes them into the shared ring, which snapshot()
 * reads back. The forwarder works on its own, so a test that depends on a delivery waits with
 * eventually before it reads the result. The fake clock decides whether the ring's audio is still
 * fresh. A tap on the ring gets a cut of the audio before the key press, then chunks from the
 * stream.
 */
#include "features/audio/pre_roll.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <thread>
#include <string>
#include <vector>

#include "platform/fake/fake_audio_host.hpp"
#include "platform/fake/fake_clock.hpp"
#include "runtime/runtime.hpp"
#include "support/eventually.hpp"

namespace kavo::audio {
namespace {

using namespace std::chrono_literals;
using platform::audio::SampleFormat;
using platform::fake::FakeAudioHost;
using platform::fake::FakeClock;
using platform::fake::FakeDevice;
using Kind = AudioDeviceError::Kind;

// Base time for the tests that pass times by hand; only the distance from it matters.
const SteadyTime t0{std::chrono::seconds(100)};

// The value of a sample is its position in everything written, so one comparison shows loss,
// repetition or reordering: counting(200, 3) gives 200, 201, 202. A float holds whole numbers
// exactly up to 2^24, far above the counts used here, so comparing for equality works.
std::vector<float> counting(std::size_t from, std::size_t n) {
  std::vector<float> out(n);
  std::iota(out.begin(), out.end(), static_cast<float>(from));
  return out;
}

TEST(PreRollBuffer, SnapshotsHoldTheNewestSamplesOldestFirst) {
  struct Case {
    std::string name;
    std::vector<std::size_t> blocks;  // block lengths, written in order with counting samples
    // first is the value of the oldest sample kept, the total written minus size, and write_pos is
    // the total modulo 4800. Blocks of 1000, 4500 and 9600 make 15100 samples, so first is 10300
    // and write_pos is 15100 - 3 * 4800 = 700.
    std::size_t first, size, write_pos;
  };
  const std::vector<Case> cases = {
      {"nothing yet", {}, 0, 0, 0},
      {"100 ms", {1600}, 0, 1600, 1600},
      {"exactly full", {4800}, 0, 4800, 0},
      {"wrapped by one block", {4000, 1000}, 200, 4800, 200},
      {"more than 300 ms in 10 ms blocks", std::vector<std::size_t>(61, 160), 4960, 4800, 160},
      {"one block longer than the ring", {6000}, 1200, 4800, 1200},
      {"a block of two rings after a wrap", {1000, 4500, 9600}, 10300, 4800, 700},
  };
  for (const auto& c : cases) {
    PreRollBuffer ring;
    std::size_t written = 0;
    for (auto n : c.blocks) {
      // A block's length and arrival time are reported before its samples are written; the
      // reported length feeds the freshness rule, the written samples the snapshot.
      ring.delivered(n, t0);
      ring.write(counting(written, n));
      written += n;
    }
    const auto snap = ring.snapshot(t0);
    ASSERT_EQ(snap.size(), c.size) << c.name;
    EXPECT_EQ(snap, counting(c.first, c.size)) << c.name;
    EXPECT_EQ(ring.write_pos(), c.write_pos) << c.name;
    EXPECT_EQ(ring.filled(), c.size) << c.name;
  }
}

// Deliveries at one instant add up their durations: 100 buffers of 160 samples count as one
// second, like a single block of 16000, and are late after 1000 + 300 = 1300 ms. The covered time
// is capped at 2 s, so ten blocks of one second are already late at 2301 ms. A stopped ring
// ignores age altogether.
TEST(PreRollBuffer, AStalledRunningPreRollHandsOutNothingAStoppedOneItsLastSamples) {
  struct Case {
    std::string name;
    bool running;
    std::vector<std::size_t> blocks;  // samples per delivery, all at t0
    std::chrono::milliseconds since_write;
    std::size_t expected;
  };
  // A delivery covers the time its audio lasts; the stream is late once the ring's span
  // has passed after that.
  const std::vector<Case> cases = {
      {"running, fresh", true, {1600}, 10ms, 1600},
      {"running, 100 ms delivered, just within the span after it", true, {1600}, 400ms, 1600},
      {"running, stalled", true, {1600}, 401ms, 0},
      {"running, nothing written since the start", true, {}, 0ms, 0},
      {"a one-second burst is due again a second later", true, {16000}, 1200ms, 4800},
      {"the same burst in 10 ms buffers", true, std::vector<std::size_t>(100, 160), 1300ms, 4800},
      {"a burst that did not come again", true, {16000}, 1301ms, 0},
      {"a burst never covers more than 2 s", true, std::vector<std::size_t>(10, 16000), 2301ms, 0},
      {"stopped long ago keeps its samples", false, {1600}, 60000ms, 1600},
  };
  for (const auto& c : cases) {
    PreRollBuffer ring;
    for (auto n : c.blocks) {
      ring.delivered(n, t0);
      ring.write(std::vector<float>(n, 0.5f));
    }
    // Running only decides whether the age of the samples counts; they are stored either way,
    // which is why it can be set after the writes.
    ring.set_running(c.running);
    EXPECT_EQ(ring.snapshot(t0 + c.since_write).size(), c.expected) << c.name;
  }
}

// Asking for more than was written gives what there is: last(9) after 5 samples returns those 5.
// After 11 samples in a history of 8, the values 0 to 2 are overwritten and last(8) returns 3 to
// 10.
TEST(SampleHistory, HandsOutTheNewestSamplesOldestFirst) {
  SampleHistory history(8);
  EXPECT_TRUE(history.last(3).empty());
  history.write(counting(0, 5));
  EXPECT_EQ(history.last(3), counting(2, 3));
  EXPECT_EQ(history.last(9), counting(0, 5));
  history.write(counting(5, 6));  // wraps
  EXPECT_EQ(history.last(8), counting(3, 8));
  EXPECT_EQ(history.last(0), std::vector<float>{});
}

// The output length follows the duration: 1920 stereo floats are 960 frames, 20 ms at 48 kHz,
// hence 320 samples at 16 kHz. Channels are averaged and an incomplete last frame is dropped, so
// {0.5, 0.25, 1.0} in stereo gives (0.5 + 0.25) / 2 = 0.375 and the lone 1.0 disappears. Integers
// are divided by 32768, so -32768 becomes exactly -1 and 32767 stays just below 1.
TEST(PreRollBlock, DeviceBuffersBecomeSixteenKilohertzMonoFloats) {
  EXPECT_EQ(pre_roll_block(std::vector<float>(1920, 0.5f), 2, 48000).size(), 320u);
  EXPECT_EQ(pre_roll_block(std::vector<float>(441, 0.5f), 1, 44100).size(), 160u);
  EXPECT_EQ(pre_roll_block(std::vector<float>{0.1f, -0.2f, 0.3f}, 1, 16000), (std::vector<float>{0.1f, -0.2f, 0.3f}));
  EXPECT_EQ(pre_roll_block(std::vector<float>{0.5f, 0.25f, 1.0f}, 2, 16000), (std::vector<float>{0.375f}));
  EXPECT_EQ(pre_roll_block(std::vector<std::int16_t>{-32768, 32767, 0}, 1, 16000),
            (std::vector<float>{-1.0f, 32767.0f / 32768.0f, 0.0f}));
  EXPECT_TRUE(pre_roll_block(std::vector<float>{}, 2, 48000).empty());
}

// Stream buffers of 10 ms at 16 kHz mono, the n-th holding the values n*160 ... n*160+159.
std::vector<std::int16_t> numbered_buffer(std::size_t n) {
  std::vector<std::int16_t> out(160);
  // The numbering holds only while n * 160 + i fits in 16 bits: buffer 203 ends at 32639, but
  // buffer 204 would run past 32767. Tests that compare against these values have to stay below
  // that.
  for (std::size_t i = 0; i < 160; ++i) out[i] = static_cast<std::int16_t>(n * 160 + i);
  return out;
}

TEST(PreRollDeliveryPeriod, LiveWhileTheHotkeyIsHeldOrATapRidesOnTheStreamRestingOtherwise) {
  struct Case {
    bool held, tapped;
    std::chrono::milliseconds period;
  };
  for (const auto& c : {Case{false, false, kPreRollRestingPeriod}, Case{true, false, kPreRollLivePeriod},
                        Case{false, true, kPreRollLivePeriod}, Case{true, true, kPreRollLivePeriod}})
    EXPECT_EQ(pre_roll_delivery_period(c.held, c.tapped), c.period) << c.held << c.tapped;
  // A resting burst fits the forwarder's channel, and the ring stays fresh until the next.
  EXPECT_LE(kPreRollRestingPeriod / kPreRollLivePeriod, static_cast<long>(kPreRollBlockSlots));
}

// Both microphones are called "Mic" and differ in channels, rate and format, so an id needs an
// index to tell them apart. Members are destroyed in reverse order, so the runtime, declared last,
// goes before the clock, ring and host that a capture is started with. Keep it last.
struct PreRollCapture : ::testing::Test {
  FakeAudioHost host;
  std::shared_ptr<FakeDevice> mic0 = host.add_input({.name = "Mic", .default_config = {2, 48000, SampleFormat::F32}});
  std::shared_ptr<FakeDevice> mic1 = host.add_input({.name = "Mic", .default_config = {1, 16000, SampleFormat::I16}});
  std::shared_ptr<FakeDevice> fallback = host.make_device({.name = "Default", .default_config = {1, 16000, SampleFormat::F32}});
  PreRollHandle ring = std::make_shared<PreRollRing>();
  // Set in Unix milliseconds; the tests depend on monotonic() moving along with it, as that is the
  // time snapshots and presses use.
  FakeClock clock{100000};
  runtime::Runtime rt;

  PreRollCapture() { host.set_default_input(fallback); }

  std::expected<runtime::JoinHandle<void>, AudioDeviceError> start(std::optional<std::string> id) {
    return start_pre_roll_capture(host, id, ring, rt.executor(), clock);
  }

  // Reads the ring under its lock. The forwarder may hold the lock at that moment, so the attempt
  // is repeated instead of counting as a failure. If the lock is never obtained, the expectation
  // fails and the result is empty. EXPECT is used because gtest's ASSERT macros need a function
  // returning void.
  std::vector<float> snapshot() {
    std::vector<float> out;
    EXPECT_TRUE(test::eventually([&] {
      auto lock = ring->lock.try_lock();
      if (!lock) return false;
      out = ring->buffer.snapshot(clock.monotonic());
      return true;
    }));
    return out;
  }
};

// Only "name::index" picks a listed device. A bare "Mic" falls back to the default, an index that
// is no number or is missing picks the first device of that name, and a number past the last one
// is an error and does not fall back.
TEST_F(PreRollCapture, ChoosesTheDeviceByItsOwnRule) {
  struct Case {
    std::optional<std::string> id;
    std::string device;  // or the error's display text
  };
  const std::vector<Case> cases = {
      {std::nullopt, "Default"},      {"__default__", "Default"},
      {"Mic", "Default"},             {"Mic::1", "Mic#16000"},
      {"Mic::x", "Mic#48000"},        {"Mic::", "Mic#48000"},
      {"Mic::3", "device not found for given id"},
  };
  for (const auto& c : cases) {
    auto started = start(c.id);
    std::string got;
    if (!started) {
      got = started.error().display();
    } else {
      const auto stream = host.streams().back();
      // The name alone cannot separate the two microphones, so the sample rate is added: 48000 is
      // mic0, 16000 is mic1.
      got = stream->device() == "Mic" ? "Mic#" + std::to_string(stream->config().sample_rate) : stream->device();
      started->abort();
      // Waits until this capture has let its stream go, so that the next case starts with none
      // open and streams().back() is its own.
      EXPECT_TRUE(test::eventually([&] { return stream->dropped(); })) << c.id.value_or("<none>");
    }
    EXPECT_EQ(got, c.device) << c.id.value_or("<none>");
  }
}

TEST_F(PreRollCapture, RefusesWhatItCannotOpen) {
  struct Case {
    std::string name;
    // Changes the host just before the start. The lambdas capture the fixture by reference and
    // leave their change in place, so the loop undoes it.
    std::function<void()> arrange;
    std::optional<std::string> id;
    std::string display;
  };
  const std::vector<Case> cases = {
      {"no default input", [&] { host.set_default_input(nullptr); }, std::nullopt, "no input device available"},
      {"enumeration fails", [&] { host.set_input_enumeration_error("server gone"); }, "Mic::0",
       "audio host error: server gone"},
      {"unsigned 16-bit", [&] { mic0->set_script({.name = "Mic", .default_config = {1, 48000, SampleFormat::U16}}); },
       "Mic::0", "format unsupported: pre-roll: only F32 and I16 sample formats supported"},
      {"24-bit", [&] { mic0->set_script({.name = "Mic", .default_config = {1, 48000, SampleFormat::I24}}); }, "Mic::0",
       "format unsupported: pre-roll: only F32 and I16 sample formats supported"},
      {"no configuration", [&] { mic0->set_script({.name = "Mic", .default_config_error = "unreadable"}); }, "Mic::0",
       "audio host error: unreadable"},
      {"build fails", [&] { mic0->set_script({.name = "Mic", .build_error = "busy"}); }, "Mic::0",
       "audio host error: busy"},
      {"start fails", [&] { mic0->set_script({.name = "Mic", .play_error = "busy"}); }, "Mic::0",
       "audio host error: busy"},
  };
  for (const auto& c : cases) {
    // Puts the host and mic0 back to a working state first; otherwise a missing default or a
    // failing enumeration would carry over and hide the error the next case is about.
    host.set_default_input(fallback);
    host.set_input_enumeration_error(std::nullopt);
    mic0->set_script({.name = "Mic", .default_config = {2, 48000, SampleFormat::F32}});
    c.arrange();
    auto started = start(c.id);
    ASSERT_FALSE(started) << c.name;
    EXPECT_EQ(started.error().display(), c.display) << c.name;
    EXPECT_FALSE(ring->buffer.running()) << c.name;
  }
  // A start that fails must not leave behind a stream the host had already made.
  for (const auto& s : host.streams()) EXPECT_TRUE(s->dropped());
}

TEST_F(PreRollCapture, TheForwarderFillsTheRingAndAnAbortKeepsItsSamples) {
  auto started = start("Mic::0");
  ASSERT_TRUE(started);
  const auto stream = host.streams().back();
  EXPECT_TRUE(ring->buffer.running());
  EXPECT_TRUE(snapshot().empty());
  // 35 buffers of 10 ms of stereo 48 kHz: 350 ms, more than the ring holds.
  for (int i = 0; i < 35; ++i) {
    std::vector<float> buffer(960);
    // Both channels carry the frame number, so averaging them leaves it unchanged. From 48 to 16
    // kHz every third frame is kept, which makes frame 477 the last one taken from a buffer of
    // 480.
    for (std::size_t f = 0; f < 480; ++f) buffer[2 * f] = buffer[2 * f + 1] = static_cast<float>(i * 480 + f);
    ASSERT_TRUE(stream->deliver(buffer));
    // The forwarder takes at most 64 blocks ahead; let it keep up.
    ASSERT_TRUE(test::eventually([&] {
      const auto snap = snapshot();
      return !snap.empty() && snap.back() == static_cast<float>(i * 480 + 477);
    }));
  }
  auto snap = snapshot();
  ASSERT_EQ(snap.size(), 4800u);
  // 35 buffers give 35 * 160 = 5600 samples and the ring keeps 4800. The 800 lost are the first
  // five buffers, so the oldest value is frame 2400 and the newest is 16797.
  EXPECT_EQ(snap.front(), static_cast<float>(5 * 480));  // every third frame of the newest 300 ms
  EXPECT_EQ(snap.back(), static_cast<float>(35 * 480 - 3));

  started->abort();
  ASSERT_TRUE(test::eventually([&] { return stream->dropped(); }));
  EXPECT_FALSE(ring->buffer.running());
  // A minute would make a running ring late by far; a stopped one still gives the same samples.
  clock.set(clock.unix_ms() + 60000);
  EXPECT_EQ(snapshot(), snap);
}

TEST_F(PreRollCapture, TheStreamRestsUntilTheHotkeyGoesDownAndStaysLiveWhileATapRidesOnIt) {
  auto started = start("Mic::1");
  ASSERT_TRUE(started);
  const auto stream = host.streams().back();
  EXPECT_EQ(stream->delivery_period(), kPreRollRestingPeriod);
  // A resting burst: a period's buffers at one instant, which reach the ring together, and
  // it stays fresh until the next burst is late.
  const std::size_t buffers = kPreRollRestingPeriod / 10ms;
  std::vector<std::vector<std::int16_t>> burst;
  for (std::size_t n = 0; n < buffers; ++n) burst.push_back(numbered_buffer(n));
  // The false says that the burst goes on, so the forwarder holds these buffers back until the one
  // delivered below completes it.
  ASSERT_TRUE(stream->deliver_burst({burst.begin(), burst.end() - 1}, false));
  // That nothing arrives cannot be polled for, so the forwarder gets a moment in which it could
  // write too early.
  std::this_thread::sleep_for(50ms);
  {
    auto lock = ring->lock.try_lock();
    ASSERT_TRUE(lock);
    EXPECT_EQ(ring->buffer.filled(), 0u) << "the burst's last buffer is still to come";
  }
  ASSERT_TRUE(stream->deliver(burst.back()));
  const std::size_t filled = std::min<std::size_t>(buffers * 160, kPreRollCapacity);
  ASSERT_TRUE(test::eventually([&] { return snapshot().size() == filled; }));
  EXPECT_EQ(snapshot().back(), (buffers * 160 - 1) / 32768.0f);
  // The burst covers one resting period and the span is allowed on top. This stops 10 ms short of
  // that limit, and the 20 ms added below end 10 ms past it.
  clock.set(clock.unix_ms() + (kPreRollRestingPeriod + kPreRollSpan - 10ms).count());
  EXPECT_EQ(snapshot().size(), filled);
  clock.set(clock.unix_ms() + 20);
  EXPECT_TRUE(snapshot().empty()) << "the next burst is late";

  set_pre_roll_held(*ring, true);
  EXPECT_EQ(stream->delivery_period(), kPreRollLivePeriod);
  auto tap = tap_pre_roll(ring, clock.monotonic(), new_counter());
  ASSERT_NE(tap, nullptr);
  set_pre_roll_held(*ring, false);  // key-up: the turn's audio still goes out as it comes
  EXPECT_EQ(stream->delivery_period(), kPreRollLivePeriod);
  // Takes over the tap as the turn's stream; dropping it is what removes the tap. With the key
  // already up, nothing keeps the stream live any more.
  auto live = tap_stream(ring, tap);
  live.reset();  // the turn let its stream go
  EXPECT_EQ(stream->delivery_period(), kPreRollRestingPeriod);

  // A stream opened again while the key is down starts live.
  set_pre_roll_held(*ring, true);
  stream->fail("device removed");
  // The host lists the new stream before the ring necessarily knows its source, so both are
  // awaited. The longer limit leaves room for the delay before reopening.
  ASSERT_TRUE(test::eventually([&] { return host.streams().size() == 2 && ring->source.load() != nullptr; }, 5s));
  const auto again = host.streams().back();
  EXPECT_EQ(again->delivery_period(), kPreRollLivePeriod);
  set_pre_roll_held(*ring, false);
  EXPECT_EQ(again->delivery_period(), kPreRollRestingPeriod);
  started->abort();
}

// The key went down just before the next resting burst was due, and the burst that the
// key-down asked for came only after the press's tap: the cut and the tap's first chunks
// still make the span before the key went down, without a gap and without more.
TEST_F(PreRollCapture, AFlushThatComesAfterThePressesTapStillGivesTheSpanBeforeTheKeyWentDown) {
  auto started = start("Mic::1");
  ASSERT_TRUE(started);
  const auto stream = host.streams().back();
  const std::size_t per_burst = kPreRollRestingPeriod / 10ms;
  std::size_t next = 0;
  auto burst = [&] {  // the next resting period's buffers, at its end
    std::vector<std::vector<std::int16_t>> buffers;
    for (std::size_t i = 0; i < per_burst; ++i) buffers.push_back(numbered_buffer(next++));
    // The clock goes first, because a burst arrives at the end of the period it recorded.
    clock.set(clock.unix_ms() + kPreRollRestingPeriod.count());
    ASSERT_TRUE(stream->deliver_burst(buffers, true));
    ASSERT_TRUE(test::eventually([&] { return !snapshot().empty() && snapshot().back() == (next * 160 - 1) / 32768.0f; }));
  };
  for (int i = 0; i < 3; ++i) burst();
  const std::size_t before_flush = next;
  // A whole period later the key goes down; the tap is installed before the flush comes.
  clock.set(clock.unix_ms() + kPreRollRestingPeriod.count());
  const auto press = clock.monotonic();
  set_pre_roll_held(*ring, true);
  auto tap = tap_pre_roll(ring, press, new_counter());
  ASSERT_NE(tap, nullptr);
  // burst() itself adds a whole period, so that period is taken off here and the flush lands 2 ms
  // after the press.
  clock.set(clock.unix_ms() + 2 - kPreRollRestingPeriod.count());  // the flush comes 2 ms after the key-down
  burst();
  ASSERT_TRUE(test::eventually([&] { return tap->cut().has_value(); }));

  std::vector<float> heard = *tap->cut();
  auto opened = tap->take_opened();
  ASSERT_TRUE(opened);
  // The tap was installed before the flush, so its chunks begin with the flush's first buffer. The
  // cut must therefore end at buffer before_flush - 1, and be shorter by just what the flush adds.
  for (std::size_t n = before_flush; n < next; ++n) {
    auto chunk = opened->chunks.try_receive();
    ASSERT_TRUE(chunk) << n;
    std::vector<std::int16_t> samples(chunk->size() / 2);
    // Chunks are raw bytes of 16-bit samples; copying them avoids reading through a pointer of
    // another type.
    std::memcpy(samples.data(), chunk->data(), chunk->size());
    for (auto s : samples) heard.push_back(s / 32768.0f);
  }
  ASSERT_EQ(heard.size(), kPreRollCapacity);
  // The newest sample has the value next * 160 - 1, so the joined audio starts kPreRollCapacity
  // values earlier and must rise by one at each step, across the seam too.
  for (std::size_t i = 0; i < heard.size(); ++i)
    ASSERT_EQ(heard[i], static_cast<float>(next * 160 - kPreRollCapacity + i) / 32768.0f) << i;
  tap_stream(ring, tap).reset();
  started->abort();
}

TEST_F(PreRollCapture, ABurstThatOutrunsTheForwarderStillCoversTheTimeItLasts) {
  auto started = start("Mic::1");
  ASSERT_TRUE(started);
  const auto stream = host.streams().back();
  {
    // Two seconds in 10 ms buffers at once, as a sound server's sine source hands them
    // over, while the forwarder is held: most never reach the ring.
    auto held = ring->lock.try_lock();
    ASSERT_TRUE(held);
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(stream->deliver(std::vector<std::int16_t>(160, 8192)));
  }
  ASSERT_TRUE(test::eventually([&] { return snapshot().size() == kPreRollCapacity; }));
  const auto start_ms = clock.unix_ms();
  // The 200 buffers last 2000 ms, so the ring is late after 2000 + 300 = 2300 ms: 2250 is still
  // fresh, 2350 is not. Counting only the buffers that got through would make it late much sooner.
  for (const auto [after, expected] : std::vector<std::pair<int, std::size_t>>{
           {1500, kPreRollCapacity}, {2250, kPreRollCapacity}, {2350, 0}}) {
    clock.set(start_ms + after);
    EXPECT_EQ(snapshot().size(), expected) << after << " ms after the burst";
  }
  started->abort();
  EXPECT_TRUE(test::eventually([&] { return stream->dropped(); }));
}

TEST_F(PreRollCapture, AStreamThatEndsIsOpenedAgainAndTheStalledRingGivesNothingMeanwhile) {
  auto started = start("Mic::1");
  ASSERT_TRUE(started);
  const auto stream = host.streams().back();
  ASSERT_TRUE(stream->deliver(std::vector<std::int16_t>(1600, 16384)));
  ASSERT_TRUE(test::eventually([&] { return snapshot().size() == 1600; }));
  ASSERT_NE(ring->source.load(), nullptr);
  stream->fail("device removed");
  ASSERT_TRUE(test::eventually([&] { return ring->source.load() == nullptr; }));
  EXPECT_FALSE(started->is_finished());
  // The capture goes on while it tries to open the device again, so the ring stays running and its
  // age still counts.
  EXPECT_TRUE(ring->buffer.running());
  // 100 ms of audio plus the 300 ms span last until 400 ms. This is 200 ms after the delivery, the
  // next step 450 ms.
  clock.set(clock.unix_ms() + 200);
  EXPECT_EQ(snapshot().size(), 1600u);
  clock.set(clock.unix_ms() + 250);
  EXPECT_TRUE(snapshot().empty());

  // The same device again, once it opens.
  ASSERT_TRUE(test::eventually([&] { return host.streams().size() == 2; }, 5s));
  const auto again = host.streams().back();
  EXPECT_EQ(again->config().sample_rate, 16000u);
  ASSERT_TRUE(test::eventually([&] { return ring->source.load() != nullptr; }));
  ASSERT_TRUE(again->deliver(std::vector<std::int16_t>(160, 8192)));
  // 1600 old samples plus 160 new ones: a late ring withholds its samples without erasing them,
  // and a new delivery makes them available again.
  ASSERT_TRUE(test::eventually([&] { return snapshot().size() == 1760; }));
  started->abort();
  EXPECT_TRUE(test::eventually([&] { return again->dropped(); }));
}

TEST_F(PreRollCapture, TheDefaultIsFollowedWhenItsStreamEnds) {
  auto started = start(std::nullopt);
  ASSERT_TRUE(started);
  EXPECT_EQ(host.streams().back()->device(), "Default");
  host.set_default_input(nullptr);
  host.streams().back()->fail("server restarted");
  // Long enough for several attempts to reopen; each must end without a stream and without ending
  // the capture.
  std::this_thread::sleep_for(kPreRollReopenDelay * 3);
  EXPECT_EQ(host.streams().size(), 1u);  // nothing to open while there is no default
  // The default is looked up anew when reopening, so the capture moves to mic0, recognised below
  // by its 48 kHz.
  host.set_default_input(mic0);
  ASSERT_TRUE(test::eventually([&] { return host.streams().size() == 2; }, 5s));
  EXPECT_EQ(host.streams().back()->device(), "Mic");
  EXPECT_EQ(host.streams().back()->config().sample_rate, 48000u);
  started->abort();
}

// The same cut whether it is made at the install (every buffer before it is in) or by the
// forwarder at the next buffer.
class PreRollCut : public PreRollCapture, public ::testing::WithParamInterface<bool> {};

TEST_P(PreRollCut, ATapCutsTheAudioBeforeThePressAtTheBufferItsChunksBeginWith) {
  const bool at_install = GetParam();
  auto started = start("Mic::1");
  ASSERT_TRUE(started);
  const auto stream = host.streams().back();
  const auto start_ms = clock.unix_ms();
  auto deliver = [&](std::size_t n) {
    clock.set(start_ms + 10 * (n + 1));  // each buffer comes as its 10 ms end
    ASSERT_TRUE(stream->deliver(numbered_buffer(n)));
    ASSERT_TRUE(test::eventually([&] { return !snapshot().empty() && snapshot().back() == (n * 160 + 159) / 32768.0f; }));
  };
  for (std::size_t n = 0; n < 60; ++n) deliver(n);  // 600 ms
  // The key went down 40 ms ago (buffer 55 ended then); the press reached us now.
  const auto press = clock.monotonic() - 40ms;
  auto dropped = new_counter();
  auto tap = tap_pre_roll(ring, press, dropped);
  ASSERT_NE(tap, nullptr);
  EXPECT_EQ(tap->source()->name, "Mic");
  EXPECT_FALSE(tap->cut());
  if (at_install) {
    ASSERT_TRUE(test::eventually([&] {
      auto lock = ring->lock.try_lock();
      // Asks for the cut with the ring's lock held, one attempt at a time, so the forwarder can
      // finish its writes in between.
      return lock && cut_when_ready(*ring);
    }));
    EXPECT_TRUE(tap->cut()) << "no buffer needed";
  }
  for (std::size_t n = 60; n < 64; ++n) deliver(n);

  // The cut: from 300 ms before the key went down to the end of buffer 59, the last one
  // before the tap's first.
  const auto cut = tap->cut();
  ASSERT_TRUE(cut);
  // From 560 - 300 = 260 ms to 600 ms are 340 ms, or 5440 samples, more than the 4800 a snapshot
  // can give. The first value is 9600 - 5440 = 4160, the start of buffer 26.
  ASSERT_EQ(cut->size(), (300 + 40) * 16u);
  EXPECT_EQ(cut->front(), (60 * 160 - 340 * 16) / 32768.0f);
  EXPECT_EQ(cut->back(), (60 * 160 - 1) / 32768.0f);
  // The chunks go on from buffer 60, as the live capture makes them.
  auto opened = tap->take_opened();
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->device_name, "Mic");
  EXPECT_EQ(opened->native_format, "I16");
  for (std::size_t n = 60; n < 64; ++n) {
    auto chunk = opened->chunks.try_receive();
    ASSERT_TRUE(chunk) << n;
    std::vector<std::int16_t> samples(chunk->size() / 2);
    std::memcpy(samples.data(), chunk->data(), chunk->size());
    EXPECT_EQ(samples, numbered_buffer(n));
  }
  EXPECT_EQ(opened->chunk_count->load(), 4u);

  // Let go (the turn's stream dropped): no more chunks, the channel ends.
  auto live = tap_stream(ring, tap);
  live.reset();
  EXPECT_EQ(ring->tap.load(), nullptr);
  // The wait inside deliver shows that the ring still receives this buffer, although the tap no
  // longer does.
  deliver(64);
  EXPECT_FALSE(opened->chunks.try_receive());
  EXPECT_TRUE(opened->chunks.is_closed());
  started->abort();
}

INSTANTIATE_TEST_SUITE_P(Made, PreRollCut, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "AtTheInstall" : "AtTheNextBuffer"; });

TEST_F(PreRollCapture, ATapEndsWithItsStreamAndCarriesWhy) {
  auto started = start("Mic::1");
  ASSERT_TRUE(started);
  EXPECT_EQ(tap_pre_roll(std::make_shared<PreRollRing>(), clock.monotonic(), new_counter()), nullptr);  // no stream there
  auto tap = tap_pre_roll(ring, clock.monotonic(), new_counter());
  ASSERT_NE(tap, nullptr);
  // Taken before the failure, to show that the receiver already handed out sees the channel close
  // and can read the reason.
  auto opened = tap->take_opened();
  ASSERT_TRUE(opened);
  host.streams().back()->fail("device removed");
  ASSERT_TRUE(test::eventually([&] { return tap->ended(); }));
  EXPECT_TRUE(test::eventually([&] { return opened->chunks.is_closed(); }));
  EXPECT_EQ(opened->ended->reason(), "device removed");
  started->abort();
}

}  // namespace
}  // namespace kavo::audio
