#include "util/wav.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace kavo::util {
namespace {

namespace fs = std::filesystem;
using namespace std::literals;

std::string hex_bytes(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i < hex.size();) {
    if (hex[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    i += 2;
  }
  return out;
}

std::string le16(std::uint16_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
std::string le32(std::uint32_t v) { return le16(static_cast<std::uint16_t>(v & 0xFFFF)) + le16(static_cast<std::uint16_t>(v >> 16)); }
std::string chunk(std::string_view id, std::string_view body) { return std::string(id) + le32(static_cast<std::uint32_t>(body.size())) + std::string(body); }
std::string riff(std::string_view chunks) { return "RIFF" + le32(static_cast<std::uint32_t>(4 + chunks.size())) + "WAVE" + std::string(chunks); }

// A plain fmt body: tag, channels, rate, bits; block align and byte rate as they should be.
std::string fmt(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
  const auto align = static_cast<std::uint16_t>(channels * (bits / 8));
  return le16(tag) + le16(channels) + le32(rate) + le32(rate * align) + le16(align) + le16(bits);
}

// The extensible form of the same, with a sub-format GUID whose first two bytes are `sub`.
std::string fmt_ext(std::uint16_t sub, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                    std::string_view tail = "\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71"sv) {
  return fmt(0xFFFE, channels, rate, bits) + le16(22) + le16(bits) + le32(1) + le16(sub) + std::string(tail);
}

const std::string kHeaderOf2 = hex_bytes(
    "52494646 44000000 57415645 666d7420 28000000 feff 0100 803e0000 00fa0000 0400 2000 1600 2000 01000000"
    " 03000000 00001000 800000aa 00389b71 64617461 08000000");

TEST(Wav, TwoSamplesGiveTheFixedHeaderThenTheSinglesLittleEndian) {
  const std::vector<float> samples{1.0f, -0.5f};
  EXPECT_EQ(wav_f32_mono_bytes(samples, 16000), kHeaderOf2 + hex_bytes("0000803f 000000bf"));
}

TEST(Wav, NoSamplesGiveA68ByteFileWithSizes60And0) {
  const auto bytes = wav_f32_mono_bytes({}, 16000);
  ASSERT_EQ(bytes.size(), kWavF32HeaderSize);
  EXPECT_EQ(bytes.substr(4, 4), le32(60));
  EXPECT_EQ(bytes.substr(64, 4), le32(0));
  EXPECT_EQ(bytes.substr(8, 56), kHeaderOf2.substr(8, 56));
}

TEST(Wav, WrittenSamplesReadBackBitForBitInfinitiesAndNanIncluded) {
  kavo::test::TempDir dir;
  const float nan_payload = std::bit_cast<float>(0x7FC01234u);
  const std::vector<float> samples{0.0f, -0.0f, 1.5f, -2.0f, std::numeric_limits<float>::infinity(),
                                   -std::numeric_limits<float>::infinity(), nan_payload,
                                   std::numeric_limits<float>::denorm_min()};
  const auto path = dir.path() / "a" / "b" / "x.wav";  // parents made
  ASSERT_TRUE(write_wav_f32_mono(path, samples, 16000));
  EXPECT_EQ(fs::file_size(path), kWavF32HeaderSize + 4 * samples.size());
  auto wav = read_wav(path);
  ASSERT_TRUE(wav) << wav.error();
  EXPECT_EQ(wav->spec, (WavSpec{1, 16000, 32, WavSampleFormat::Float}));
  auto back = wav_f32_samples(*wav);
  ASSERT_TRUE(back) << back.error();
  ASSERT_EQ(back->size(), samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i)
    EXPECT_EQ(std::bit_cast<std::uint32_t>((*back)[i]), std::bit_cast<std::uint32_t>(samples[i])) << i;
}

TEST(Wav, ASecondWriteReplacesTheWholeFileAndLeavesNoTemp) {
  kavo::test::TempDir dir;
  const auto path = dir.path() / "x.wav";
  ASSERT_TRUE(write_wav_f32_mono(path, std::vector<float>(100, 0.5f), 16000));
  ASSERT_TRUE(write_wav_f32_mono(path, std::vector<float>{0.25f}, 16000));
  EXPECT_EQ(kavo::test::read_bytes(path), wav_f32_mono_bytes(std::vector<float>{0.25f}, 16000));
  EXPECT_EQ(kavo::test::entries(dir.path()), std::vector<std::string>{"x.wav"});
}

TEST(Wav, AWriteThatCannotMakeItsFolderFailsWithTheSystemTextAndWritesNothing) {
  kavo::test::TempDir dir;
  dir.write("debug", "a plain file");
  auto written = write_wav_f32_mono(dir.path() / "debug" / "x.wav", std::vector<float>{1.0f}, 16000);
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().find("(os error "), std::string::npos) << written.error();
  EXPECT_EQ(kavo::test::read_bytes(dir.path() / "debug"), "a plain file");
}

TEST(Wav, OtherEncodingsAreReadWithTheirFormat) {
  struct Case {
    std::string name;
    std::string file;
    WavSpec spec;
    std::size_t data_bytes;
  };
  const std::vector<Case> cases = {
      {"pcm 16", riff(chunk("fmt ", fmt(1, 1, 16000, 16)) + chunk("data", "\x01\x00\x02\x00"s)),
       {1, 16000, 16, WavSampleFormat::Int}, 4},
      {"pcm 24", riff(chunk("fmt ", fmt(1, 1, 16000, 24)) + chunk("data", std::string(6, '\0'))),
       {1, 16000, 24, WavSampleFormat::Int}, 6},
      {"pcm 8 with an odd list chunk before data",
       riff(chunk("fmt ", fmt(1, 1, 8000, 8)) + chunk("LIST", "abc") + "\0"s + chunk("data", "\x80")),
       {1, 8000, 8, WavSampleFormat::Int}, 1},
      {"plain float stereo 44100", riff(chunk("fmt ", fmt(3, 2, 44100, 32)) + chunk("data", std::string(8, '\0'))),
       {2, 44100, 32, WavSampleFormat::Float}, 8},
      {"float 64", riff(chunk("fmt ", fmt(3, 1, 16000, 64)) + chunk("data", std::string(8, '\0'))),
       {1, 16000, 64, WavSampleFormat::Float}, 8},
      {"extensible pcm 16", riff(chunk("fmt ", fmt_ext(1, 1, 48000, 16)) + chunk("data", "\x00\x00"s)),
       {1, 48000, 16, WavSampleFormat::Int}, 2},
      {"fmt with trailing extra bytes", riff(chunk("fmt ", fmt(3, 1, 16000, 32) + le16(0)) + chunk("data", "")),
       {1, 16000, 32, WavSampleFormat::Float}, 0},
  };
  for (const auto& c : cases) {
    auto wav = parse_wav(c.file);
    ASSERT_TRUE(wav) << c.name << ": " << wav.error();
    EXPECT_EQ(wav->spec, c.spec) << c.name;
    EXPECT_EQ(wav->data.size(), c.data_bytes) << c.name;
  }
}

TEST(Wav, MalformedAndForeignFilesGiveTheReadersTexts) {
  const std::string kUnsupported = "The wave format of the file is not supported.";
  const std::string good_fmt = chunk("fmt ", fmt(3, 1, 16000, 32));
  struct Case {
    std::string name;
    std::string file;
    std::string error;
  };
  std::string bad_align = fmt(1, 1, 16000, 16);
  bad_align[12] = 3;
  const std::vector<Case> cases = {
      {"empty", "", "Ill-formed WAVE file: no RIFF tag found"},
      {"another container", "RIFX" + le32(4) + "WAVE", "Ill-formed WAVE file: no RIFF tag found"},
      {"not wave", "RIFF" + le32(4) + "AVI ", "Ill-formed WAVE file: no WAVE tag found"},
      {"riff only", "RIFF" + le32(0), "Ill-formed WAVE file: no WAVE tag found"},
      {"no chunks", riff(""), "Ill-formed WAVE file: no fmt chunk found"},
      {"a cut chunk header", riff(good_fmt + "dat"), "Ill-formed WAVE file: no data chunk found"},
      {"no data chunk", riff(good_fmt), "Ill-formed WAVE file: no data chunk found"},
      {"data before fmt", riff(chunk("data", "") + good_fmt), "Ill-formed WAVE file: data chunk before the fmt chunk"},
      {"short fmt", riff(chunk("fmt ", fmt(3, 1, 16000, 32).substr(0, 14)) + chunk("data", "")),
       "Ill-formed WAVE file: invalid fmt chunk size"},
      {"fmt past the end", riff("fmt " + le32(400) + fmt(3, 1, 16000, 32)),
       "Ill-formed WAVE file: a chunk runs past the end of the file"},
      {"two fmt chunks", riff(good_fmt + good_fmt + chunk("data", "")), "Ill-formed WAVE file: more than one fmt chunk"},
      {"no channels", riff(chunk("fmt ", fmt(3, 0, 16000, 32)) + chunk("data", "")), "Ill-formed WAVE file: no channels"},
      {"rate 0", riff(chunk("fmt ", fmt(3, 1, 0, 32)) + chunk("data", "")), "Ill-formed WAVE file: sample rate 0"},
      {"block align", riff(chunk("fmt ", bad_align) + chunk("data", "")), "Ill-formed WAVE file: invalid block align"},
      {"short extension", riff(chunk("fmt ", fmt(0xFFFE, 1, 16000, 32) + le16(0)) + chunk("data", "")),
       "Ill-formed WAVE file: invalid extensible fmt chunk"},
      {"adpcm", riff(chunk("fmt ", fmt(2, 1, 16000, 4)) + chunk("data", "")), kUnsupported},
      {"pcm 12 bits", riff(chunk("fmt ", fmt(1, 1, 16000, 12)) + chunk("data", "")), kUnsupported},
      {"float 16 bits", riff(chunk("fmt ", fmt(3, 1, 16000, 16)) + chunk("data", "")), kUnsupported},
      {"extensible with a foreign guid",
       riff(chunk("fmt ", fmt_ext(3, 1, 16000, 32, std::string(14, '\x11'))) + chunk("data", "")), kUnsupported},
      {"extensible a-law", riff(chunk("fmt ", fmt_ext(6, 1, 16000, 8)) + chunk("data", "")), kUnsupported},
  };
  for (const auto& c : cases) {
    auto wav = parse_wav(c.file);
    ASSERT_FALSE(wav) << c.name;
    EXPECT_EQ(wav.error(), c.error) << c.name;
  }
}

TEST(Wav, SamplesOfACutOrRaggedDataChunkAreRefused) {
  const std::string f = chunk("fmt ", fmt(3, 2, 16000, 32));
  struct Case {
    std::string name;
    std::string file;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"declared longer than the file", riff(f + "data" + le32(16) + std::string(8, '\0')),
       "Ill-formed WAVE file: the data chunk is cut short"},
      {"half a stereo frame", riff(f + chunk("data", std::string(12, '\0'))),
       "Ill-formed WAVE file: the data chunk ends inside a frame"},
  };
  for (const auto& c : cases) {
    auto wav = parse_wav(c.file);
    ASSERT_TRUE(wav) << c.name << ": " << wav.error();
    auto samples = wav_f32_samples(*wav);
    ASSERT_FALSE(samples) << c.name;
    EXPECT_EQ(samples.error(), c.error) << c.name;
  }
}

TEST(Wav, FilesThatCannotBeReadGiveTheSystemText) {
  kavo::test::TempDir dir;
  auto missing = read_wav(dir.path() / "none.wav");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  auto folder = read_wav(dir.path());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), "Is a directory (os error 21)");
}

}  // namespace
}  // namespace kavo::util
