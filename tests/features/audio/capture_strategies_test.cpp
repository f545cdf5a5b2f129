/*
 * Tests the diagnostic capture path, where a named strategy decides how a device id and a stream
 * configuration are chosen. The Strategies fixture compares which device each strategy opens, or
 * the error text it gives, for a fixed set of inputs. The TestCallback fixture then delivers
 * buffers to an opened stream and checks conversion, counters, levels and closing. The free tests
 * cover the strategy names and the channel selector, which the Current strategy uses in place of
 * mixing.
 */
#include "features/audio/capture_strategies.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "platform/fake/fake_audio_host.hpp"
#include "support/stderr_capture.hpp"
#include "support/pcm_samples.hpp"

namespace kavo::audio {
namespace {

using platform::audio::ConfigRange;
using platform::audio::SampleFormat;
using platform::fake::FakeAudioHost;
using platform::fake::FakeDevice;
using platform::fake::FakeStream;


// The loops over strategies run on this list, so a new strategy is covered by them only once it is
// added here.
const CaptureStrategy kAll[] = {CaptureStrategy::V0Compat, CaptureStrategy::Current, CaptureStrategy::Default,
                                CaptureStrategy::NameExact, CaptureStrategy::ExplicitConfig};

TEST(CaptureStrategyText, ExactNamesAndCurrentForEverythingElse) {
  // Name and parser must be inverse to each other for each strategy, since the name also travels
  // back in strategy_used.
  for (auto s : kAll) EXPECT_EQ(parse_capture_strategy(capture_strategy_name(s)), s);
  // Matching is exact: another case, a hyphen for the underscore, a trailing space or no text at
  // all falls back to Current and is not an error.
  for (std::string text : {"CURRENT", "Default", "", "v0-compat", "explicit_config "})
    EXPECT_EQ(parse_capture_strategy(text), CaptureStrategy::Current) << '"' << text << '"';
  EXPECT_EQ(parse_capture_strategy(std::nullopt), CaptureStrategy::Current);
}

// Inputs: Mic (stereo F32 48 kHz), Mic (mono I16 44.1 kHz), Line::In; the default is apart.
struct Strategies : ::testing::Test {
  FakeAudioHost host;
  std::shared_ptr<FakeDevice> mic0 = host.add_input({.name = "Mic", .default_config = {2, 48000, SampleFormat::F32}});
  std::shared_ptr<FakeDevice> mic1 = host.add_input({.name = "Mic", .default_config = {1, 44100, SampleFormat::I16}});
  // The name contains the "::" that also separates name and index in an id, which forces the id to
  // be split at its last separator.
  std::shared_ptr<FakeDevice> line = host.add_input({.name = "Line::In", .default_config = {1, 16000, SampleFormat::U16}});
  std::shared_ptr<FakeDevice> fallback =
      host.make_device({.name = "Default", .default_config = {1, 48000, SampleFormat::F32}});

  // The default differs from the three listed inputs, so a result of "Default" shows that the
  // default was chosen and not a match by name.
  Strategies() { host.set_default_input(fallback); }

  // The opened device as "Name rate/channels/format", or the error's display text.
  std::string open(std::optional<std::string> id, CaptureStrategy strategy) {
    // The view points into id, which lives until this helper returns, so it stays valid through
    // the open call.
    std::optional<std::string_view> view;
    if (id) view = *id;
    auto opened = open_test_capture_stream(host, view, CaptureFormat{}, strategy);
    // Errors come back as text in place of the device, which lets one table hold expected devices
    // and expected failures side by side.
    if (!opened) return opened.error().display();
    EXPECT_EQ(opened->strategy_used, capture_strategy_name(strategy));
    return opened->resolved_device_name + " " + opened->config_actual;
  }
};

TEST_F(Strategies, EachStrategyFindsItsDevice) {
  const std::string d = "Default 48000/1/F32", m0 = "Mic 48000/2/F32", m1 = "Mic 44100/1/I16",
                    li = "Line::In 16000/1/U16", nf = "device not found for given id";
  struct Case {
    std::optional<std::string> id;
    std::string v0, current, by_default, name_exact;
  };
  // V0Compat and NameExact go by the name alone and take the first match, so "Mic::1" still opens
  // the first Mic. Current needs a valid index, counted among devices of the same name: "Mic::1"
  // is the second Mic, "Line::In::0" is the first Line::In though it is listed third, and "Mic",
  // "Mic::x" and "Mic::7" are not found. Default ignores the id.
  const std::vector<Case> cases = {
      {std::nullopt, d, d, d, d},
      {"__default__", d, d, d, d},
      {"Mic::0", m0, m0, d, m0},
      {"Mic::1", m0, m1, d, m0},
      {"Mic::7", m0, nf, d, m0},
      {"Mic", m0, nf, d, m0},
      {"Mic::x", m0, nf, d, m0},
      {"Line::In::0", li, li, d, li},
      {"Other::0", nf, nf, d, nf},
  };
  for (const auto& c : cases) {
    const std::string label = c.id.value_or("<none>");
    EXPECT_EQ(open(c.id, CaptureStrategy::V0Compat), c.v0) << label;
    EXPECT_EQ(open(c.id, CaptureStrategy::Current), c.current) << label;
    EXPECT_EQ(open(c.id, CaptureStrategy::Default), c.by_default) << label;
    EXPECT_EQ(open(c.id, CaptureStrategy::NameExact), c.name_exact) << label;
  }
}

TEST_F(Strategies, MissingDefaultsAndFailedEnumerations) {
  host.set_default_input(nullptr);
  // With no id, each strategy needs the default input, and its absence has an error of its own
  // instead of "device not found".
  for (auto s : kAll) EXPECT_EQ(open(std::nullopt, s), "no input device available") << capture_strategy_name(s);
  EXPECT_EQ(open("Mic::0", CaptureStrategy::Default), "no input device available");
  host.set_input_enumeration_error("server gone");
  // When the inputs cannot be listed, the two name-based strategies pass the host's error on,
  // while Current and ExplicitConfig report the device as not found.
  EXPECT_EQ(open("Mic::0", CaptureStrategy::V0Compat), "audio host error: server gone");
  EXPECT_EQ(open("Mic::0", CaptureStrategy::NameExact), "audio host error: server gone");
  EXPECT_EQ(open("Mic::0", CaptureStrategy::Current), "device not found for given id");
  EXPECT_EQ(open("Mic::0", CaptureStrategy::ExplicitConfig), "device not found for given id");
}

// The preferences are tried in a fixed order: mono float at 48000, stereo float at 48000, stereo
// float at 44100, stereo 16-bit at 48000. The order of the device's own ranges does not matter.
TEST_F(Strategies, ExplicitConfigTakesTheFirstPreferenceAnyRangeCovers) {
  struct Case {
    std::string name;
    std::vector<ConfigRange> ranges;
    std::string attempted, actual;
  };
  // A range holds channels, lowest rate, highest rate and format, with both ends included, so
  // 44100 to 48000 covers 48000. In the second row the mono range ends at 44100, which leaves
  // stereo as the first fit. If nothing fits, the device's default is used and only
  // config_attempted is marked as a fallback.
  const std::vector<Case> cases = {
      {"mono float 48k wins over the stereo default",
       {{2, 8000, 96000, SampleFormat::F32}, {1, 44100, 48000, SampleFormat::F32}}, "48000/1/F32", "48000/1/F32"},
      {"stereo float 48k", {{2, 8000, 96000, SampleFormat::F32}, {1, 8000, 44100, SampleFormat::F32}}, "48000/2/F32",
       "48000/2/F32"},
      {"stereo float 44.1k", {{2, 8000, 44100, SampleFormat::F32}}, "44100/2/F32", "44100/2/F32"},
      {"stereo 16-bit 48k", {{2, 48000, 48000, SampleFormat::I16}}, "48000/2/I16", "48000/2/I16"},
      {"nothing preferred", {{4, 8000, 192000, SampleFormat::F32}, {1, 8000, 32000, SampleFormat::F32}},
       "48000/2/F32 (fallback)", "48000/2/F32"},
      {"no ranges", {}, "48000/2/F32 (fallback)", "48000/2/F32"},
  };
  for (const auto& c : cases) {
    mic0->set_script({.name = "Mic", .default_config = {2, 48000, SampleFormat::F32}, .ranges = c.ranges});
    auto opened = open_test_capture_stream(host, "Mic::0", CaptureFormat{}, CaptureStrategy::ExplicitConfig);
    ASSERT_TRUE(opened) << c.name;
    EXPECT_EQ(opened->config_attempted, c.attempted) << c.name;
    EXPECT_EQ(opened->config_actual, c.actual) << c.name;
    // The channel count reported to the caller must be the one the host was really asked for, as
    // buffers are split into frames by it.
    EXPECT_EQ(host.streams().back()->config().channels, opened->native_channels) << c.name;
  }
  // A failure to read the ranges is reported and does not lead to the fallback, unlike an empty
  // list of ranges.
  mic0->set_script({.name = "Mic", .ranges_error = "no ranges today"});
  EXPECT_EQ(open("Mic::0", CaptureStrategy::ExplicitConfig), "audio host error: no ranges today");
}

TEST_F(Strategies, ForeignFormatsAndLayerFailures) {
  mic0->set_script({.name = "Mic", .default_config = {2, 48000, SampleFormat::I32}});
  EXPECT_EQ(open("Mic::0", CaptureStrategy::Current), "format unsupported: sample format I32 not in F32/I16/U16");
  EXPECT_EQ(open("Mic::0", CaptureStrategy::NameExact), "format unsupported: sample format I32 not in F32/I16/U16");
  // V0Compat refuses the same formats but words the error differently, with its own prefix.
  EXPECT_EQ(open("Mic::0", CaptureStrategy::V0Compat),
            "format unsupported: v0_compat: device format I32 not in F32/I16/U16");
  mic0->set_script({.name = "Mic", .default_config = {2, 48000, SampleFormat::DsdU8}});
  EXPECT_EQ(open("Mic::0", CaptureStrategy::V0Compat),
            "format unsupported: v0_compat: device format DsdU8 not in F32/I16/U16");
  mic0->set_script({.name = "Mic", .default_config_error = "gone"});
  EXPECT_EQ(open("Mic::0", CaptureStrategy::Current), "audio host error: gone");
  mic0->set_script({.name = "Mic", .build_error = "cannot build"});
  EXPECT_EQ(open("Mic::0", CaptureStrategy::V0Compat), "audio host error: cannot build");
  mic0->set_script({.name = "Mic", .play_error = "cannot start"});
  EXPECT_EQ(open("Mic::0", CaptureStrategy::Current), "audio host error: cannot start");
  // Each stream built along the way must have been released, including the one that was built but
  // could not start.
  for (const auto& s : host.streams()) EXPECT_TRUE(s->dropped());
  // A nameless device still opens.
  mic1->set_script({.name = "Mic", .name_error = "no name", .default_config = {1, 16000, SampleFormat::F32}});
  // An unreadable name is replaced by "Unknown" and does not stop the capture.
  host.set_default_input(mic1);
  EXPECT_EQ(open(std::nullopt, CaptureStrategy::Current), "Unknown 16000/1/F32");
}

// Opens streams on the default input, so the choice of device plays no part and the tests look at
// the audio callback alone.
struct TestCallback : ::testing::Test {
  FakeAudioHost host;

  // Opens a default device of `config` with `strategy`.
  TestCaptureStream open(platform::audio::StreamConfig config, CaptureStrategy strategy) {
    // Each call adds a device and makes it the default, so a test can open several streams;
    // stream() then refers to the newest one.
    host.set_default_input(host.add_input({.name = "Dev", .default_config = config}));
    auto opened = open_test_capture_stream(host, std::nullopt, CaptureFormat{}, strategy);
    EXPECT_TRUE(opened);
    // The caller takes over the stream with the result and must keep it while delivering, since
    // releasing it closes the channel.
    return std::move(*opened);
  }
  std::shared_ptr<FakeStream> stream() { return host.streams().back(); }
};

TEST_F(TestCallback, ConversionsMatchInBothFamilies) {
  struct Case {
    std::string name;
    SampleFormat format;
    std::function<bool(FakeStream&)> deliver;
    std::vector<std::int16_t> mono;
  };
  // Floats beyond the range are clamped to 32767 and -32767, and NaN becomes 0. Unsigned samples
  // are shifted by 32768, so 32769 gives 1, while signed ones pass unchanged, down to -32768.
  const std::vector<Case> cases = {
      {"F32", SampleFormat::F32,
       [](FakeStream& s) { return s.deliver(std::vector<float>{1.5f, -1.5f, 0.5f, std::nanf("")}); },
       {32767, -32767, 16383, 0}},
      {"U16", SampleFormat::U16,
       [](FakeStream& s) { return s.deliver(std::vector<std::uint16_t>{32768, 0, 65535, 32769}); }, {0, -32768, 32767, 1}},
      {"I16", SampleFormat::I16,
       [](FakeStream& s) { return s.deliver(std::vector<std::int16_t>{-32768, 32767, -1, 5}); }, {-32768, 32767, -1, 5}},
  };
  for (const auto& c : cases) {
    for (auto strategy : {CaptureStrategy::V0Compat, CaptureStrategy::Current}) {
      auto opened = open({1, 16000, c.format}, strategy);
      ASSERT_TRUE(c.deliver(*stream())) << c.name;
      auto chunk = opened.receiver.try_receive();
      ASSERT_TRUE(chunk) << c.name;
      EXPECT_EQ(test::pcm16_samples(*chunk), c.mono) << c.name << " " << capture_strategy_name(strategy);
      // With a single channel there is no second level, and it has to read as 0. Both levels are
      // packed into one atomic value, so they are read together.
      EXPECT_EQ(unpack_channel_levels(opened.counters->channel_levels.load()).ch1, 0.0f) << c.name;
    }
  }
}

TEST_F(TestCallback, ChunkSizesCountersAndDrops) {
  auto at48 = open({2, 48000, SampleFormat::F32}, CaptureStrategy::V0Compat);
  ASSERT_TRUE(stream()->deliver(std::vector<float>(960, 0.0f)));
  ASSERT_TRUE(stream()->deliver(std::vector<float>(960, 0.25f)));
  // The size is in bytes: 960 samples are 480 stereo frames, one in three is kept, and 160 samples
  // of 2 bytes make 320.
  EXPECT_EQ(at48.receiver.try_receive()->size(), 320u);
  EXPECT_EQ(at48.counters->chunk_count.load(), 2u);
  EXPECT_EQ(at48.counters->nonzero_chunk_count.load(), 1u);
  const auto levels = unpack_channel_levels(at48.counters->channel_levels.load());
  // The levels are those of the latest buffer; the silent one before it does not pull them down.
  EXPECT_FLOAT_EQ(levels.ch0, 0.25f);
  EXPECT_FLOAT_EQ(levels.ch1, 0.25f);
  for (int i = 0; i < 300; ++i) ASSERT_TRUE(stream()->deliver(std::vector<float>(960, 0.25f)));
  // One of the first two was taken: 255 free slots for the 300.
  EXPECT_EQ(at48.counters->dropped_chunk_count.load(), 45u);
  // Dropped chunks count as well: 2 + 300 = 302.
  EXPECT_EQ(at48.counters->chunk_count.load(), 302u);

  auto at44 = open({1, 44100, SampleFormat::I16}, CaptureStrategy::Current);
  ASSERT_TRUE(stream()->deliver(std::vector<std::int16_t>(441, 100)));
  // 441 samples at 44.1 kHz also last 10 ms, and so give the same 160 output samples, or 320
  // bytes.
  EXPECT_EQ(at44.receiver.try_receive()->size(), 320u);
  EXPECT_EQ(at44.native_sample_format, "I16");
  EXPECT_EQ(at44.config_attempted, "44100/1/I16");
}

TEST_F(TestCallback, DroppingTheStreamClosesTheChannelAndErrorsAreLogged) {
  auto opened = open({1, 16000, SampleFormat::F32}, CaptureStrategy::Default);
  test::StderrCapture err;
  stream()->report_error("xrun");
  ASSERT_TRUE(stream()->deliver(std::vector<float>(160, 0.1f)));
  opened.stream.reset();
  EXPECT_TRUE(opened.receiver.is_closed());
  // The chunk delivered before the stream was released is still readable; only after it is the
  // channel empty.
  EXPECT_TRUE(opened.receiver.try_receive());
  EXPECT_FALSE(opened.receiver.try_receive());
  // This is the complete output: the delivered buffer itself logs nothing here.
  EXPECT_EQ(err.lines(), std::vector<std::string>{"[capture_strategies] stream error: xrun"});
}

// A stereo buffer of `frames` frames with constant samples a on channel 0 and b on channel 1.
std::vector<float> stereo(float a, float b, std::size_t frames = 4) {
  std::vector<float> out;
  for (std::size_t i = 0; i < frames; ++i) {
    out.push_back(a);
    out.push_back(b);
  }
  return out;
}

TEST(ChannelSelection, MovesOnlyToAMuchLouderChannel) {
  struct Case {
    std::string name;
    float ch0, ch1;
    std::vector<std::size_t> choices;  // after each of the buffers
  };
  const std::vector<Case> cases = {
      {"silent channel 0", 0.0f, 0.3f, {1, 1, 1}},
      {"both silent", 0.0f, 0.0f, {0, 0, 0}},
      {"1.2 is not more than 1.5 times 1.0", 1.0f, 1.2f, {0, 0, 0, 0}},
      {"1.6 is", 1.0f, 1.6f, {1, 1}},
      {"louder channel 0 stays", 0.9f, 0.1f, {0, 0}},
  };
  for (const auto& c : cases) {
    // One selector serves all buffers of a row, because it carries its choice and levels from one
    // buffer to the next.
    auto selector = new_channel_selector(2);
    std::vector<std::size_t> got;
    for (std::size_t i = 0; i < c.choices.size(); ++i)
      got.push_back(select_active_channel(selector, stereo(c.ch0, c.ch1), 2));
    EXPECT_EQ(got, c.choices) << c.name;
  }
  auto mono = new_channel_selector(1);
  // With one channel the two values are two frames, not two channels, so the louder second value
  // changes nothing.
  EXPECT_EQ(select_active_channel(mono, std::vector<float>{0.0f, 0.5f}, 1), 0u);
  auto selector = new_channel_selector(2);
  EXPECT_EQ(select_active_channel(selector, std::vector<float>{0.9f}, 2), 0u);  // no whole frame
  // A buffer without a whole frame leaves the stored levels untouched.
  EXPECT_EQ(selector.levels, (std::vector<float>{0.0f, 0.0f}));
}

TEST_F(TestCallback, CurrentTakesTheSelectedChannelInsteadOfMixing) {
  auto current = open({2, 16000, SampleFormat::F32}, CaptureStrategy::Current);
  ASSERT_TRUE(stream()->deliver(stereo(0.0f, 0.5f)));
  // Channel 1 is taken at full strength: 0.5 * 32767 is cut to 16383. Mixing it with the silent
  // channel gives (0 + 16383) / 2 = 8191 below, half as loud.
  EXPECT_EQ(test::pcm16_samples(*current.receiver.try_receive()), std::vector<std::int16_t>(4, 16383));
  // The first stream is still open at this point: these test streams are not limited to one at a
  // time.
  auto mixed = open({2, 16000, SampleFormat::F32}, CaptureStrategy::V0Compat);
  ASSERT_TRUE(stream()->deliver(stereo(0.0f, 0.5f)));
  EXPECT_EQ(test::pcm16_samples(*mixed.receiver.try_receive()), std::vector<std::int16_t>(4, 8191));
}

}  // namespace
}  // namespace kavo::audio
