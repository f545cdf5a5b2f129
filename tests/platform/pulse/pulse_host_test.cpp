/*
 * Runs PulseHost against a private PulseAudio daemon and checks its device lists and defaults, the
 * format and timing of stream buffers, and what a caller sees when the server stalls, dies or
 * loses a source. The fixture starts a fresh daemon for each test, waits until it answers and
 * feeds a sine into mic0. Streams get their callbacks from a Probe, which stores buffers, arrival
 * times and errors under its mutex, while atomic counters let the test thread poll for progress.
 * The callbacks keep a raw pointer to the Probe, so it has to outlive the stream.
 */
#include "platform/pulse/pulse_host.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/pulse/pulse_daemon.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"

namespace kavo::platform::pulse {
namespace {

using namespace std::chrono_literals;
using audio::ConfigRange;
using audio::InputData;
using audio::SampleFormat;
using audio::StreamConfig;

// A device whose name can't be read still takes a place in the list, so a failed comparison shows
// it instead of hiding it.
std::vector<std::string> names(const audio::DeviceList& devices) {
  std::vector<std::string> out;
  for (const auto& d : devices) out.push_back(d->name().value_or("<no name>"));
  return out;
}

// Daemon: two stereo s16le pipe sources described "Mic" (the first fed a 440 Hz sine on
// its left channel), a float sine source, and a null sink "Speakers" whose monitor is
// not an input.
struct PulseHostTest : ::testing::Test {
  // Declared before the host because the host's initializer asks the daemon for its address.
  // Destruction runs in reverse, so the host goes while the server is still there.
  test::PulseDaemon daemon{test::two_mics_and_speakers()};
  PulseHost host{{.server = daemon.server()}};

  // A fatal failure here keeps the test body from running against a dead server. Only mic0 gets a
  // signal; the feeder thread retries until it can open the FIFO.
  void SetUp() override {
    ASSERT_TRUE(daemon.ready());
    daemon.feed_sine(daemon.dir() / "mic0.fifo", 440, 0.5);
  }

  // Lists the devices anew on each call and gives nullptr when the index is out of range. Callers
  // count on the server's order: 0 and 1 are the pipe sources, 2 the sine, 3 a source loaded later
  // by the test.
  std::shared_ptr<audio::Device> input(std::size_t i) {
    auto inputs = host.input_devices();
    EXPECT_TRUE(inputs);
    return inputs && inputs->size() > i ? (*inputs)[i] : nullptr;
  }
};

// Records what a stream's callbacks see, and whether they were released.
struct Probe {
  std::mutex mutex;
  std::vector<std::vector<float>> f32;
  std::vector<std::vector<std::int16_t>> i16;
  std::vector<std::string> errors;
  // Atomic, like the buffer count, so a test can poll without taking the mutex that the callbacks
  // need.
  std::atomic<bool> released{false};
  std::atomic<std::size_t> buffers{0};
  std::vector<std::chrono::steady_clock::time_point> arrivals;
  std::vector<bool> more;  // each buffer's flag

  // Shared by every copy of the data callback. Its destructor runs when the last copy is
  // destroyed, so `released` proves that the stream let go of the callback, not merely that it
  // stopped calling it.
  struct Token {
    explicit Token(Probe* p) : probe(p) {}
    Token(const Token&) = delete;
    ~Token() { probe->released = true; }
    Probe* probe;
  };

  audio::DataCallback data() {
    auto token = std::make_shared<Token>(this);
    return [this, token](const InputData& d) {
      std::lock_guard lock(mutex);
      if (d.format == SampleFormat::F32) {
        auto s = d.as<float>();
        f32.emplace_back(s.begin(), s.end());
      } else if (d.format == SampleFormat::I16) {
        auto s = d.as<std::int16_t>();
        i16.emplace_back(s.begin(), s.end());
      }
      arrivals.push_back(std::chrono::steady_clock::now());
      more.push_back(d.more);
      // Counted last: once a test has seen N buffers here, the vectors hold at least N entries
      // when it takes the lock.
      ++buffers;
    };
  }
  audio::ErrorCallback error() {
    return [this](const std::string& e) {
      std::lock_guard lock(mutex);
      errors.push_back(e);
    };
  }
  // Returns a copy made under the lock, so the caller can look through it while callbacks may
  // still run.
  std::vector<std::string> error_list() {
    std::lock_guard lock(mutex);
    return errors;
  }
};

TEST_F(PulseHostTest, ListsSourcesWithoutMonitorsAndSinksWithTheServersDefaults) {
  auto snap = host.snapshot();
  ASSERT_TRUE(snap.inputs) << snap.inputs.error();
  ASSERT_TRUE(snap.outputs) << snap.outputs.error();
  EXPECT_EQ(names(*snap.inputs), (std::vector<std::string>{"Mic", "Mic", "Sine source at 440 Hz"}));
  EXPECT_EQ(names(*snap.outputs), (std::vector<std::string>{"Speakers"}));
  ASSERT_TRUE(snap.default_input && snap.default_output);
  // Compares pointers: the default must be the very object in the snapshot's list, not a second
  // one for the same source.
  EXPECT_EQ(snap.default_input, (*snap.inputs)[0]);
  EXPECT_EQ(snap.default_output->name().value(), "Speakers");

  EXPECT_EQ((*snap.inputs)[0]->default_input_config().value(), (StreamConfig{2, 48000, SampleFormat::I16}));
  EXPECT_EQ((*snap.inputs)[2]->default_input_config().value(), (StreamConfig{1, 48000, SampleFormat::F32}));
  EXPECT_FALSE(snap.default_output->default_input_config());
  const auto ranges = (*snap.inputs)[0]->supported_input_configs().value();
  // The source itself is stereo I16 at 48 kHz, yet mono F32 at 44.1 kHz is offered too, since the
  // server converts.
  EXPECT_TRUE(std::any_of(ranges.begin(), ranges.end(), [](const ConfigRange& r) {
    return r.channels == 1 && r.format == SampleFormat::F32 && r.covers(48000) && r.covers(44100);
  }));

  // The single calls agree with the snapshot.
  EXPECT_EQ(names(host.input_devices().value()), names(*snap.inputs));
  EXPECT_EQ(host.default_input_device()->name().value(), "Mic");
  EXPECT_EQ(host.default_output_device()->name().value(), "Speakers");
}

TEST_F(PulseHostTest, AMonitorAsTheServersDefaultIsNoDefaultInput) {
  ASSERT_TRUE(daemon.pactl({"set-default-source", "speakers.monitor"}));
  auto snap = host.snapshot();
  ASSERT_TRUE(snap.inputs);
  EXPECT_EQ(snap.inputs->size(), 3u);
  // The default is left empty; it doesn't fall back to the first real input.
  EXPECT_EQ(snap.default_input, nullptr);
}

TEST_F(PulseHostTest, AStreamDeliversTenMillisecondBuffersInTheAskedFormat) {
  // The first configuration is the source's own; the second makes the server change rate, channel
  // count and sample format.
  for (const auto& config : {StreamConfig{2, 48000, SampleFormat::I16}, StreamConfig{1, 16000, SampleFormat::F32}}) {
    Probe probe;
    auto stream = input(0)->build_input_stream(config, probe.data(), probe.error());
    ASSERT_TRUE(stream) << stream.error();
    EXPECT_EQ(probe.buffers.load(), 0u);  // built stopped
    ASSERT_TRUE((*stream)->play());
    ASSERT_TRUE(test::eventually([&] { return probe.buffers.load() >= 20; }));
    EXPECT_FALSE(probe.released.load());
    stream->reset();
    // Checked without waiting: the callbacks must be gone by the time the reset returns.
    EXPECT_TRUE(probe.released.load());
    std::lock_guard lock(probe.mutex);
    EXPECT_TRUE(probe.errors.empty());
    if (config.format == SampleFormat::I16) {
      // Buffers of 10 ms; the left channel carries the sine, the right none.
      std::int16_t left = 0, right = 0;
      for (const auto& b : probe.i16) {
        // 48000 frames/s for 10 ms is 480 frames, times 2 channels gives 960 samples.
        ASSERT_EQ(b.size(), 960u);
        for (std::size_t i = 0; i + 1 < b.size(); i += 2) {
          left = std::max<std::int16_t>(left, b[i]);
          right = std::max<std::int16_t>(right, b[i + 1]);
        }
      }
      // Half of full scale: 0.5 * 32767 is about 16384.
      EXPECT_NEAR(left, 16384, 200);
      EXPECT_EQ(right, 0);
    } else {
      float peak = 0;
      for (const auto& b : probe.f32) {
        // 16000 frames/s for 10 ms, one channel: 160 samples.
        ASSERT_EQ(b.size(), 160u);
        for (float s : b) peak = std::max(peak, s);
      }
      EXPECT_NEAR(peak, 0.25f, 0.02f);  // the server mixed the stereo pair down to mono
    }
  }
}

// How many buffers came together (within 2 ms of the one before), by the median of the
// groups among the arrivals from `from` on.
std::size_t median_group(Probe& probe, std::size_t from) {
  std::lock_guard lock(probe.mutex);
  std::vector<std::size_t> groups;
  // The gap is taken to the previous buffer, not to the start of the group. Arrivals at 0, 1, 12,
  // 13 and 14 ms make groups of 2 and 3; the sorted middle, index 2 / 2 = 1, gives 3.
  for (std::size_t i = from; i < probe.arrivals.size(); ++i) {
    if (i == from || probe.arrivals[i] - probe.arrivals[i - 1] > 2ms) groups.push_back(0);
    ++groups.back();
  }
  if (groups.empty()) return 0;
  std::sort(groups.begin(), groups.end());
  return groups[groups.size() / 2];
}

// The share of the buffers from `from` on that said more buffers follow at once.
double share_of_more(Probe& probe, std::size_t from) {
  std::lock_guard lock(probe.mutex);
  // Keeps the iterator below inside the vector and avoids dividing by zero when no buffer came
  // after `from`.
  if (probe.more.size() <= from) return 0;
  const auto n = std::count(probe.more.begin() + static_cast<std::ptrdiff_t>(from), probe.more.end(), true);
  return static_cast<double>(n) / static_cast<double>(probe.more.size() - from);
}

// A null source wakes as often as its streams ask, as a device under timer scheduling
// does: a long delivery period brings the 10 ms buffers in bursts, a short one one by one.
TEST_F(PulseHostTest, TheDeliveryPeriodGathersTheBuffersIntoBurstsAndBackAgain) {
  // Becomes the fourth input, hence index 3 below.
  ASSERT_TRUE(daemon.pactl({"load-module", "module-null-source", "source_name=quiet", "rate=48000", "channels=1"}));
  Probe probe;
  auto stream = input(3)->build_input_stream({1, 48000, SampleFormat::F32}, probe.data(), probe.error());
  ASSERT_TRUE(stream) << stream.error();
  ASSERT_TRUE((*stream)->play());
  ASSERT_TRUE(test::eventually([&] { return probe.buffers.load() >= 5; }));
  std::this_thread::sleep_for(300ms);
  EXPECT_LE(median_group(probe, 0), 2u);  // 10 ms, as built

  (*stream)->set_delivery_period(200ms);
  std::this_thread::sleep_for(400ms);  // the server takes it
  // Counting starts after the pause, so buffers from the changeover don't blur the figures.
  const auto resting_from = probe.buffers.load();
  ASSERT_TRUE(test::eventually([&] { return probe.buffers.load() >= resting_from + 100; }, 10s));
  // A 200 ms period holds 20 buffers of 10 ms; half of that is enough to pass.
  EXPECT_GE(median_group(probe, resting_from), 10u);
  // In a burst of 20 only the last buffer has nothing behind it, so the ideal share is 19 / 20 =
  // 0.95.
  EXPECT_GE(share_of_more(probe, resting_from), 0.8) << "a burst's buffers say that more follow";

  (*stream)->set_delivery_period(10ms);
  std::this_thread::sleep_for(300ms);
  const auto live_from = probe.buffers.load();
  ASSERT_TRUE(test::eventually([&] { return probe.buffers.load() >= live_from + 50; }, 10s));
  EXPECT_LE(median_group(probe, live_from), 2u);
  EXPECT_LE(share_of_more(probe, live_from), 0.2);

  stream->reset();
  std::lock_guard lock(probe.mutex);
  EXPECT_TRUE(probe.errors.empty());
  // The period changes how buffers are grouped, never their length: 10 ms of mono at 48 kHz stays
  // 480 samples.
  for (const auto& b : probe.f32) ASSERT_EQ(b.size(), 480u);
}

TEST_F(PulseHostTest, WithoutAServerListsFailAndDefaultsAreMissing) {
  test::TempDir empty;
  // The folder is empty, so there is no socket to connect to. The fixture's own daemon plays no
  // part.
  PulseHost nowhere{{.server = "unix:" + (empty.path() / "native").string()}};
  auto snap = nowhere.snapshot();
  EXPECT_FALSE(snap.inputs);
  EXPECT_FALSE(snap.outputs);
  EXPECT_EQ(snap.default_input, nullptr);
  EXPECT_EQ(nowhere.default_output_device(), nullptr);
}

TEST_F(PulseHostTest, AServerThatDoesNotAnswerIsGivenUpAtTheTimeBound) {
  PulseHost impatient{{.server = daemon.server(), .timeout = 300ms}};
  // Fetched while the server still answers; the stream attempt below needs a device and could not
  // list one after the pause.
  auto inputs = impatient.input_devices();
  ASSERT_TRUE(inputs && !inputs->empty());
  daemon.pause();
  auto snap = impatient.snapshot();
  ASSERT_FALSE(snap.inputs);
  EXPECT_EQ(snap.inputs.error(), "timed out waiting for the sound server");
  EXPECT_EQ(impatient.default_input_device(), nullptr);
  auto stream = (*inputs)[0]->build_input_stream({2, 48000, SampleFormat::I16}, [](const InputData&) {}, nullptr);
  ASSERT_FALSE(stream);
  EXPECT_EQ(stream.error(), "timed out waiting for the sound server");
  daemon.resume();
  // The same host works again once the server does, so a timeout must not leave it in a failed
  // state.
  EXPECT_TRUE(impatient.snapshot().inputs);
}

TEST_F(PulseHostTest, DroppingAStreamOfAStalledServerDoesNotHang) {
  Probe probe;
  auto stream = input(0)->build_input_stream({2, 48000, SampleFormat::I16}, probe.data(), probe.error());
  ASSERT_TRUE(stream);
  ASSERT_TRUE((*stream)->play());
  ASSERT_TRUE(test::eventually([&] { return probe.buffers.load() > 0; }));
  daemon.pause();
  stream->reset();
  // Asserted before the resume, so the release can't depend on an answer from the server.
  EXPECT_TRUE(probe.released.load());
  daemon.resume();
}

TEST_F(PulseHostTest, TheServersEndIsReportedOnceAndReleasesTheCallbacks) {
  Probe probe;
  auto stream = input(0)->build_input_stream({2, 48000, SampleFormat::I16}, probe.data(), probe.error());
  ASSERT_TRUE(stream);
  ASSERT_TRUE((*stream)->play());
  ASSERT_TRUE(test::eventually([&] { return probe.buffers.load() > 0; }));
  daemon.kill();
  // The stream object still exists here: losing the server alone must drop the callbacks. The
  // error has to be recorded before that, as the list is read right after.
  ASSERT_TRUE(test::eventually([&] { return probe.released.load(); }));
  const auto errors = probe.error_list();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(errors[0].starts_with("lost the sound server: ")) << errors[0];
  EXPECT_FALSE((*stream)->play());
  stream->reset();
  EXPECT_FALSE(host.snapshot().inputs);
}

TEST_F(PulseHostTest, AVanishingDeviceEndsItsStreamAndCannotBeOpenedAgain) {
  auto device = input(1);
  ASSERT_TRUE(device);
  Probe probe;
  auto stream = device->build_input_stream({2, 48000, SampleFormat::I16}, probe.data(), probe.error());
  ASSERT_TRUE(stream);
  // Nothing feeds mic1, so the test goes on without waiting for buffers.
  ASSERT_TRUE((*stream)->play());
  const auto modules = daemon.pactl({"list", "short", "modules"});
  ASSERT_TRUE(modules);
  std::string index;
  std::istringstream in(*modules);
  // Both pipe sources share a module name, so the match is on the argument. The index is the text
  // before the first tab: "7\tmodule-pipe-source\t..." gives "7".
  for (std::string line; std::getline(in, line);)
    if (line.find("source_name=mic1") != std::string::npos) index = line.substr(0, line.find('\t'));
  ASSERT_FALSE(index.empty());
  ASSERT_TRUE(daemon.pactl({"unload-module", index}));
  ASSERT_TRUE(test::eventually([&] { return probe.released.load(); }));
  const auto errors = probe.error_list();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(errors[0].starts_with("the sound server ended the stream: ")) << errors[0];
  // The device was obtained before the unload. It must fail, not open the other source that is
  // also called "Mic".
  EXPECT_FALSE(device->build_input_stream({2, 48000, SampleFormat::I16}, [](const InputData&) {}, nullptr));
  EXPECT_EQ(names(host.input_devices().value()), (std::vector<std::string>{"Mic", "Sine source at 440 Hz"}));
}

}  // namespace
}  // namespace kavo::platform::pulse
