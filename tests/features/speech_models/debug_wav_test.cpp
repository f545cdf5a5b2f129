// The two debug WAVs: where they go, what a failed write leaves, and what the reader refuses.
#include "features/speech_models/debug_wav.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <expected>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#include "util/wav.hpp"

namespace kavo::speech_models {
namespace {

using kavo::test::TempDir;
namespace fs = std::filesystem;

// Low byte first, as WAV stores its numbers: 0x1234 becomes the bytes 34 12. The same order is
// produced on any host, since the value is shifted and not copied from memory.
std::string le16(std::uint16_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
// The low half goes first; the cast keeps just the lower 16 bits.
std::string le32(std::uint32_t v) { return le16(static_cast<std::uint16_t>(v)) + le16(static_cast<std::uint16_t>(v >> 16)); }

// Builds a WAV by hand with any format tag and sample size, so that the reader can be given files
// in formats the debug writer does not produce.
std::string wav_file(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                     std::string data) {
  // Bytes for one sample of all channels: two channels of 32 bits give 8, and at 16000 Hz the byte
  // rate is then 128000.
  const auto align = static_cast<std::uint16_t>(channels * bits / 8);
  const std::string fmt = le16(tag) + le16(channels) + le32(rate) + le32(rate * align) + le16(align) + le16(bits);
  const std::string chunks = "fmt " + le32(16) + fmt + "data" + le32(static_cast<std::uint32_t>(data.size())) + data;
  // The RIFF size counts "WAVE" and the chunks, but not the tag and the size field before them.
  // With 2 data bytes the chunks take 8 + 16 + 8 + 2 = 34 bytes, so the size is 38 and the file
  // has 46 bytes.
  return "RIFF" + le32(static_cast<std::uint32_t>(4 + chunks.size())) + "WAVE" + chunks;
}

// Stores the exact bits of each float, so 1.0f becomes 00 00 80 3F and can be compared for
// equality after reading.
std::string singles(const std::vector<float>& v) {
  std::string out;
  for (const float f : v) out += le32(std::bit_cast<std::uint32_t>(f));
  return out;
}

TEST(DebugWav, WritesTheInputIntoTheDebugFolderAndAnswersItsPath) {
  TempDir dir;
  const std::vector<float> samples{0.1f, -0.2f, 0.3f};
  auto path = write_debug_wav(samples, dir.path() / "data");  // the data folder too is made
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(*path, dir.path() / "data" / "debug" / "last-local-stt.wav");
  EXPECT_EQ(kavo::test::read_bytes(*path), util::wav_f32_mono_bytes(samples, 16000));
  auto back = read_debug_wav(*path);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, samples);

  // A shorter second utterance leaves no tail of the first.
  ASSERT_TRUE(write_debug_wav(std::vector<float>{}, dir.path() / "data"));
  // With no samples the header is all that is left. The first file had 68 + 3 * 4 = 80 bytes, so
  // writing over it without shortening it would have left 80.
  EXPECT_EQ(fs::file_size(*path), 68u);
  EXPECT_EQ(read_debug_wav(*path).value(), std::vector<float>{});
  EXPECT_EQ(kavo::test::entries(dir.path() / "data" / "debug"), std::vector<std::string>{"last-local-stt.wav"});
}

TEST(DebugWav, AFileNamedDebugFailsTheWriteWithTheSystemsTextAndStaysAsItWas) {
  TempDir dir;
  dir.write("debug", "notes");
  auto path = write_debug_wav(std::vector<float>{0.5f}, dir.path());
  ASSERT_FALSE(path);
  // Only the system error suffix is checked, so the test does not depend on which call fails first
  // on the blocked path.
  EXPECT_NE(path.error().find("(os error "), std::string::npos) << path.error();
  EXPECT_EQ(kavo::test::read_bytes(dir.path() / "debug"), "notes");
  EXPECT_EQ(kavo::test::entries(dir.path()), std::vector<std::string>{"debug"});
}

TEST(DebugWav, TheNormalisedFileGoesToAnyPathWithItsParentsMade) {
  TempDir dir;
  // The folders x, y and debug are not made by the test, so the write has to find or create them.
  const auto path = normalized_wav_path(dir.path() / "x" / "y");
  EXPECT_EQ(path, dir.path() / "x" / "y" / "debug" / "last-local-stt-normalized.wav");
  ASSERT_TRUE(write_wav_file(path, std::vector<float>{1.0f}));
  EXPECT_EQ(read_debug_wav(path).value(), std::vector<float>{1.0f});
}

TEST(DebugWav, ReaderTable) {
  struct Case {
    std::string name;
    std::string bytes;
    std::expected<std::vector<float>, std::string> read;
  };
  // Only 32-bit float data is accepted, whatever the rate or channel count: stereo comes back as
  // four values in file order, and 44100 Hz data is not resampled. The cut data chunk keeps 6 of
  // its 16 bytes, one whole sample and half of the next, and the file is refused instead of giving
  // the one good sample.
  const std::vector<Case> cases = {
      {"16-bit pcm", wav_file(1, 1, 16000, 16, le16(1)), std::unexpected("WAV must be f32; got Int 16-bit")},
      {"24-bit pcm", wav_file(1, 1, 16000, 24, std::string(3, '\0')), std::unexpected("WAV must be f32; got Int 24-bit")},
      {"32-bit pcm", wav_file(1, 1, 16000, 32, std::string(4, '\0')), std::unexpected("WAV must be f32; got Int 32-bit")},
      {"64-bit float", wav_file(3, 1, 16000, 64, std::string(8, '\0')),
       std::unexpected("WAV must be f32; got Float 64-bit")},
      {"plain float stereo is interleaved", wav_file(3, 2, 16000, 32, singles({0.1f, 0.2f, 0.3f, 0.4f})),
       std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f}},
      {"44100 Hz as it is", wav_file(3, 1, 44100, 32, singles({0.5f, -0.5f})), std::vector<float>{0.5f, -0.5f}},
      {"a cut data chunk", util::wav_f32_mono_bytes(std::vector<float>(4, 0.5f), 16000).substr(0, 68 + 6),
       std::unexpected("Ill-formed WAVE file: the data chunk is cut short")},
      {"a cut header", util::wav_f32_mono_bytes({}, 16000).substr(0, 40),
       std::unexpected("Ill-formed WAVE file: a chunk runs past the end of the file")},
      {"a text file", "hello", std::unexpected("Ill-formed WAVE file: no RIFF tag found")},
      {"an mp3 in a wav", wav_file(0x55, 1, 16000, 0, "xx"),
       std::unexpected("The wave format of the file is not supported.")},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const auto path = dir.write("in.wav", c.bytes);
    // Compares the whole result, so a success must match in its samples and a refusal in its exact
    // message.
    EXPECT_EQ(read_debug_wav(path), c.read) << c.name;
  }
  TempDir dir;
  EXPECT_EQ(read_debug_wav(dir.path() / "none.wav"),
            (std::expected<std::vector<float>, std::string>(std::unexpected("No such file or directory (os error 2)"))));
}

}  // namespace
}  // namespace kavo::speech_models
