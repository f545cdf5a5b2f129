/*
 * Drives the microphone provider against a scripted audio host, with no real device. A test starts
 * a capture, pushes native sample buffers into the fake stream and then reads the 16 kHz mono
 * chunks from the returned channel, along with the counters and the lines logged to stderr. The
 * holder is shared between provider and test: it owns the running stream and the drop counter,
 * which is how the tests see whether a stream is still held. Failed starts, full channels and
 * dying streams are scripted through the same fakes.
 */
#include "features/audio/capture_provider.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "platform/fake/fake_audio_host.hpp"
#include "support/stderr_capture.hpp"
#include "support/pcm_samples.hpp"

namespace kavo::audio {
namespace {

using platform::audio::SampleFormat;
using platform::fake::FakeAudioHost;
using platform::fake::FakeDevice;
using platform::fake::FakeStream;
using Kind = AudioDeviceError::Kind;


// Empties the channel until try_receive has nothing to give. This also works after the channel is
// closed, since chunks queued before that remain readable.
std::vector<Pcm16Chunk> drain(const ChunkChannel& channel) {
  std::vector<Pcm16Chunk> out;
  while (auto chunk = channel.try_receive()) out.push_back(std::move(*chunk));
  return out;
}

std::size_t count_prefix(const std::vector<std::string>& lines, std::string_view prefix) {
  return static_cast<std::size_t>(
      std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); }));
}

// Member order matters: mic is added to host, and provider is built from host and holder, so both
// must be declared before the members that use them.
struct Provider : ::testing::Test {
  std::shared_ptr<FakeAudioHost> host = std::make_shared<FakeAudioHost>();
  std::shared_ptr<FakeDevice> mic = host->add_input({.name = "Mic", .default_config = {2, 48000, SampleFormat::F32}});
  CaptureHolder holder = new_capture_holder();
  AudioProvider provider{host, holder};

  Provider() { host->set_default_input(mic); }

  // The newest stream of the host. A capture must have been started first, because back() on an
  // empty list is undefined.
  std::shared_ptr<FakeStream> last_stream() { return host->streams().back(); }
};

TEST_F(Provider, CapturesStereoFloatAt48kAsSixteenKilohertzMonoChunks) {
  test::StderrCapture err;
  auto opened = provider.start_capture("Mic::0", CaptureFormat{});
  ASSERT_TRUE(opened) << opened.error().display();
  // The result carries the channel and the counters but not the stream itself, which sits in the
  // holder. Letting go of the result therefore does not hand back the device.
  EXPECT_FALSE(opened->stream);
  EXPECT_TRUE(holder.active_stream->stream);
  EXPECT_EQ(opened->device_name, "Mic");
  EXPECT_EQ(opened->native_format, "F32");
  EXPECT_EQ(opened->native_sample_rate, 48000u);
  EXPECT_EQ(opened->native_channels, 2u);

  // 480 frames: left a ramp of thirds, right its negation plus a little, so the mean is known.
  std::vector<float> buffer;
  // The left channel rises by 0.001 per frame while the right one is constant at 0.5. 480 frames
  // at 48 kHz last 10 ms and come out as 160 samples at 16 kHz.
  for (int i = 0; i < 480; ++i) {
    buffer.push_back(static_cast<float>(i) / 1000.0f);
    buffer.push_back(0.5f);
  }
  ASSERT_TRUE(last_stream()->deliver(buffer));
  ASSERT_TRUE(last_stream()->deliver(std::vector<float>(960, 0.0f)));
  const auto chunks = drain(opened->chunks);
  ASSERT_EQ(chunks.size(), 2u);
  const auto first = test::pcm16_samples(chunks[0]);
  ASSERT_EQ(first.size(), 160u);
  for (std::size_t j = 0; j < first.size(); ++j) {
    // Every third frame is kept, so output j comes from input frame 3j. Both channels are
    // converted first, cutting off the fraction, and then averaged as integers: for j = 1, left is
    // 98 (from 98.3), right is 16383, and the mean is 16481 / 2 = 8240.
    const int left = static_cast<int>(static_cast<float>(3 * j) / 1000.0f * 32767.0f);
    EXPECT_EQ(first[j], (left + 16383) / 2) << j;
  }
  EXPECT_EQ(test::pcm16_samples(chunks[1]), std::vector<std::int16_t>(160, 0));
  EXPECT_EQ(opened->chunk_count->load(), 2u);
  // The all-zero buffer counts as a chunk but not as a nonzero one, which lets a silent microphone
  // be told from a stalled one.
  EXPECT_EQ(opened->nonzero_chunk_count->load(), 1u);

  const auto lines = err.lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "[WindowsAudioProvider] stream open: device='Mic' native=48000Hz/2ch/F32 target=16000Hz/1ch downmix=v0_average");
  // Only the first 47 characters are compared, up to the word "channels", which leaves out the
  // levels of the ramp.
  EXPECT_EQ(lines[1].substr(0, 47), "[mic-callback] f32 chunk#0 samples=960 channels");
  EXPECT_EQ(lines[2], "[mic-callback] f32 chunk#1 samples=960 channels=2 ch0_rms=0.000000 ch1_rms=0.000000 peak=0.000000");
}

// Each row feeds one native format at 16 kHz, so no samples are skipped and only conversion,
// mixing and level logging show.
TEST_F(Provider, EachNativeFormatConvertsAndMixesDown) {
  struct Case {
    std::string name;
    platform::audio::StreamConfig config;
    std::function<bool(FakeStream&)> deliver;
    std::vector<std::int16_t> mono;
    std::string log;
  };
  // Floats are clamped after the levels are taken: 2.0 becomes 32767 but still logs a peak of 2.
  // In the stereo row, (-3 + 2) / 2 truncates to 0, and the lone 7 is no whole frame, so it counts
  // in samples=5 but in neither the output nor the levels. Unsigned samples are centred on 32768,
  // hence 0 becomes -32768 and the peak is 32768.
  const std::vector<Case> cases = {
      {"F32 mono", {1, 16000, SampleFormat::F32},
       [](FakeStream& s) { return s.deliver(std::vector<float>{1.0f, -1.0f, 2.0f, 0.5f}); },
       {32767, -32767, 32767, 16383},
       "[mic-callback] f32 chunk#0 samples=4 channels=1 ch0_rms=1.250000 ch1_rms=0.000000 peak=2.000000"},
      {"I16 stereo", {2, 16000, SampleFormat::I16},
       [](FakeStream& s) { return s.deliver(std::vector<std::int16_t>{-3, 2, 32767, 32767, 7}); },
       {0, 32767},
       "[mic-callback] i16 chunk#0 samples=5 channels=2 ch0_rms=0.707107 ch1_rms=0.707107 peak=32767"},
      {"U16 mono", {1, 16000, SampleFormat::U16},
       [](FakeStream& s) { return s.deliver(std::vector<std::uint16_t>{32768, 0, 65535}); },
       {0, -32768, 32767},
       "[mic-callback] u16 chunk#0 samples=3 channels=1 ch0_rms=0.816509 ch1_rms=0.000000 peak=32768"},
  };
  for (const auto& c : cases) {
    // A new host and holder for each row, because a holder accepts one stream at a time and the
    // earlier rows never stop theirs.
    auto h = std::make_shared<FakeAudioHost>();
    h->set_default_input(h->add_input({.name = "Dev", .default_config = c.config}));
    AudioProvider p(h, new_capture_holder());
    test::StderrCapture err;
    auto opened = p.start_capture("__default__", CaptureFormat{});
    ASSERT_TRUE(opened) << c.name << ": " << opened.error().display();
    ASSERT_TRUE(c.deliver(*h->streams().back())) << c.name;
    const auto chunks = drain(opened->chunks);
    ASSERT_EQ(chunks.size(), 1u) << c.name;
    EXPECT_EQ(test::pcm16_samples(chunks[0]), c.mono) << c.name;
    const auto lines = err.lines();
    // One line for opening the stream and one for the single buffer.
    ASSERT_EQ(lines.size(), 2u) << c.name;
    EXPECT_EQ(lines[1], c.log) << c.name;
  }
}

TEST_F(Provider, OneStreamAtATimeAndStopNeedsAStream) {
  EXPECT_EQ(provider.stop_stream().error(), AudioDeviceError::of(Kind::NoActiveStream));
  auto first = provider.start_capture("Mic::0", CaptureFormat{});
  ASSERT_TRUE(first);
  EXPECT_EQ(provider.start_capture("Mic::0", CaptureFormat{}).error(),
            AudioDeviceError::of(Kind::StreamAlreadyActive));
  // The refused start did not open a second stream on the device.
  EXPECT_EQ(host->streams().size(), 1u);
  ASSERT_TRUE(provider.stop_stream());
  // The host still lists the stream after stopping, so the test can see that it was dropped.
  EXPECT_TRUE(host->streams().back()->dropped());
  EXPECT_FALSE(holder.active_stream->stream);
  EXPECT_TRUE(provider.start_capture("Mic::0", CaptureFormat{}));
}

// Stopping ends the input but loses nothing: the channel reports closed at once, and the chunk
// delivered before can still be read.
TEST_F(Provider, StoppingClosesTheChannelAfterWhatIsQueued) {
  auto opened = provider.start_capture("Mic::0", CaptureFormat{});
  ASSERT_TRUE(opened);
  ASSERT_TRUE(last_stream()->deliver(std::vector<float>(960, 0.25f)));
  ASSERT_TRUE(provider.stop_stream());
  EXPECT_TRUE(opened->chunks.is_closed());
  EXPECT_EQ(drain(opened->chunks).size(), 1u);
}

// The rows fail at successive points of a start: the requested format, the device's format,
// reading its configuration, building the stream and starting it. After each of them the holder
// must be empty, or the next start would be refused as already active.
TEST_F(Provider, OpenFailuresLeaveTheHolderEmpty) {
  struct Case {
    std::string name;
    platform::fake::FakeDeviceScript script;
    CaptureFormat format;
    std::string display;
  };
  const std::vector<Case> cases = {
      {"24-bit output", {.name = "Mic"}, {16000, 1, 24},
       "format unsupported: bit_depth=24) — only 16-bit output supported in V0.0"},
      {"24-bit device", {.name = "Mic", .default_config = {2, 48000, SampleFormat::I24}}, {},
       "format unsupported: device native format I24 — only F32/I16/U16 supported in V0.0"},
      {"no configuration", {.name = "Mic", .default_config_error = "config unreadable"}, {},
       "audio host error: config unreadable"},
      {"build fails", {.name = "Mic", .build_error = "Access denied by policy"}, {},
       "audio host error: Access denied by policy"},
      {"start fails", {.name = "Mic", .play_error = "device busy"}, {}, "audio host error: device busy"},
  };
  for (const auto& c : cases) {
    mic->set_script(c.script);
    auto opened = provider.start_capture("Mic::0", c.format);
    ASSERT_FALSE(opened) << c.name;
    EXPECT_EQ(opened.error().display(), c.display) << c.name;
    EXPECT_FALSE(holder.active_stream->stream) << c.name;
  }
  // A stream that was built but could not be started must be released too.
  for (const auto& s : host->streams()) EXPECT_TRUE(s->dropped());
}

TEST_F(Provider, UnknownIdsOpenTheDefaultAndNoDefaultIsDeviceNotFound) {
  auto other = host->add_input({.name = "Other"});
  ASSERT_TRUE(provider.start_capture("Other::0", CaptureFormat{}));
  EXPECT_EQ(last_stream()->device(), "Other");
  ASSERT_TRUE(provider.stop_stream());
  // An id that matches no device opens the default input instead of failing, so a remembered but
  // unplugged microphone does not block the capture.
  ASSERT_TRUE(provider.start_capture("Nothing::3", CaptureFormat{}));
  EXPECT_EQ(last_stream()->device(), "Mic");
  ASSERT_TRUE(provider.stop_stream());
  host->set_default_input(nullptr);
  // Without a default the fallback has nowhere to go, and the error is the same for an unknown id
  // and for "__default__".
  EXPECT_EQ(provider.start_capture("Nothing::3", CaptureFormat{}).error(), AudioDeviceError::of(Kind::DeviceNotFound));
  EXPECT_EQ(provider.start_capture("__default__", CaptureFormat{}).error(), AudioDeviceError::of(Kind::DeviceNotFound));
  (void)other;
}

TEST_F(Provider, AFullChannelDropsAndCountsWithoutWaiting) {
  auto opened = provider.start_capture("Mic::0", CaptureFormat{});
  ASSERT_TRUE(opened);
  test::StderrCapture err;
  const std::vector<float> loud(960, 0.5f);
  // Nobody reads during the loop: the channel holds 256 chunks and the other 200 are dropped.
  // Delivery has to return each time, as waiting for room would hang the test.
  for (int i = 0; i < 256 + 200; ++i) ASSERT_TRUE(last_stream()->deliver(loud));
  EXPECT_EQ(holder.dropped_chunks->load(), 200u);
  // Dropped chunks are included in both counters: 256 + 200 = 456.
  EXPECT_EQ(opened->chunk_count->load(), 456u);
  EXPECT_EQ(opened->nonzero_chunk_count->load(), 456u);
  const auto lines = err.lines();
  // Buffer logging is limited: 456 buffers produce 30 lines. Drops are logged at the first one and
  // then at each hundred, so 200 drops give three lines.
  EXPECT_EQ(count_prefix(lines, "[mic-callback]"), 30u);
  std::vector<std::string> drops;
  for (const auto& l : lines)
    if (l.starts_with("[AudioProvider]")) drops.push_back(l);
  EXPECT_EQ(drops, (std::vector<std::string>{"[AudioProvider] first chunk dropped — consumer too slow",
                                             "[AudioProvider] 100 chunks dropped total",
                                             "[AudioProvider] 200 chunks dropped total"}));
  EXPECT_EQ(drain(opened->chunks).size(), 256u);

  // A new start counts from 0 again.
  ASSERT_TRUE(provider.stop_stream());
  ASSERT_TRUE(provider.start_capture("Mic::0", CaptureFormat{}));
  EXPECT_EQ(holder.dropped_chunks->load(), 0u);
}

TEST_F(Provider, AStreamErrorIsLoggedAndADeadStreamClosesItsChannel) {
  auto opened = provider.start_capture("Mic::0", CaptureFormat{});
  ASSERT_TRUE(opened);
  test::StderrCapture err;
  last_stream()->report_error("glitch");
  // A reported error alone does not end the capture; only the failed stream below closes the
  // channel.
  EXPECT_FALSE(opened->chunks.is_closed());
  last_stream()->fail("device removed");
  EXPECT_TRUE(opened->chunks.is_closed());
  EXPECT_EQ(err.lines(), (std::vector<std::string>{"[AudioProvider] stream error: glitch",
                                                   "[AudioProvider] stream error: device removed"}));
  // The holder still holds the dead stream until it is stopped.
  EXPECT_TRUE(provider.stop_stream());
}

// Only backend errors are searched for words about denied access or permission, whatever their
// case. A format error that contains "permission" stays a device error, and so does a backend's
// "Connection refused". A missing input device has its own code, a missing output device has not.
TEST(ClassifyCaptureError, CodesByVariantAndBackendText) {
  struct Case {
    AudioDeviceError error;
    std::string code, message;
  };
  const std::vector<Case> cases = {
      {AudioDeviceError::of(Kind::NoInputDevice), "no_input_device", "no input device available"},
      {AudioDeviceError::of(Kind::NoOutputDevice), "device_error", "no output device available"},
      {AudioDeviceError::of(Kind::DeviceNotFound), "device_error", "device not found for given id"},
      {AudioDeviceError::of(Kind::StreamAlreadyActive), "device_error", "stream already active"},
      {AudioDeviceError::of(Kind::NoActiveStream), "device_error", "no active stream to stop"},
      {AudioDeviceError::of(Kind::NotImplemented), "device_error", "not implemented"},
      {AudioDeviceError::backend("ACCESS DENIED by the system"), "permission_denied",
       "audio host error: ACCESS DENIED by the system"},
      {AudioDeviceError::backend("no Permission to record"), "permission_denied",
       "audio host error: no Permission to record"},
      {AudioDeviceError::backend("Connection refused"), "device_error", "audio host error: Connection refused"},
      {AudioDeviceError::format_unsupported("permission"), "device_error", "format unsupported: permission"},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_capture_error(c.error), (CaptureErrorClass{c.code, c.message}));
}

}  // namespace
}  // namespace kavo::audio
