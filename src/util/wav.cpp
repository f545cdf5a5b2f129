/*
 * Builds and reads RIFF WAVE data in memory, with thin file wrappers on top. Writing turns the
 * samples into one byte string and hands it to save_atomic in a single call. Reading loads the
 * whole file, walks its chunks, turns the fmt body into a WavSpec and copies the bytes of the data
 * chunk undecoded. Turning those bytes into floats is a separate step that trusts the caller to
 * have checked the spec. Numbers go through the put and get helpers, which keep little-endian
 * order whatever the host uses.
 */
#include "util/wav.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <optional>

#include "util/atomic_file.hpp"
#include "util/os_error.hpp"
#include "util/unique_fd.hpp"

namespace kavo::util {

namespace {

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;
// The tail shared by the PCM and IEEE-float sub-format GUIDs; the first two bytes are the format tag.
constexpr std::array<std::uint8_t, 14> kGuidTail{0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

void put16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}
void put32(std::string& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

// The caller must have checked that at + 1 lies inside b. The cast to unsigned comes first because
// a plain char may be signed, and a byte such as 0xFE would then widen to a negative number and
// spoil the upper bits.
std::uint16_t get16(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[at]) | (static_cast<std::uint8_t>(b[at + 1]) << 8));
}
std::uint32_t get32(std::string_view b, std::size_t at) {
  std::uint32_t v = 0;
  // Starts at the highest byte, so 44 AC 00 00 gives 0x0000AC44, which is 44100.
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(b[at + static_cast<std::size_t>(i)]);
  return v;
}

std::unexpected<std::string> ill_formed(std::string_view reason) {
  return std::unexpected("Ill-formed WAVE file: " + std::string(reason));
}
std::unexpected<std::string> unsupported() {
  return std::unexpected(std::string("The wave format of the file is not supported."));
}

// The fmt chunk's body.
std::expected<WavSpec, std::string> parse_fmt(std::string_view fmt) {
  // The fixed-offset reads below, up to byte 15, rest on this check.
  if (fmt.size() < 16) return ill_formed("invalid fmt chunk size");
  std::uint16_t tag = get16(fmt, 0);
  WavSpec spec;
  spec.channels = get16(fmt, 2);
  spec.sample_rate = get32(fmt, 4);
  const std::uint16_t block_align = get16(fmt, 12);
  spec.bits_per_sample = get16(fmt, 14);
  if (tag == kFormatExtensible) {
    // 40 bytes are the 16 basic ones, 2 for the extension's size and 22 of extension.
    if (fmt.size() < 40 || get16(fmt, 16) < 22) return ill_formed("invalid extensible fmt chunk");
    const std::uint16_t valid_bits = get16(fmt, 18);
    if (valid_bits > spec.bits_per_sample) return ill_formed("more valid bits than bits per sample");
    const auto guid = fmt.substr(24, 16);
    if (std::memcmp(guid.data() + 2, kGuidTail.data(), kGuidTail.size()) != 0) return unsupported();
    // The real tag replaces 0xFFFE, so the checks below serve the plain and the extensible form
    // alike.
    tag = get16(guid, 0);
  }
  if (tag == kFormatPcm) {
    spec.sample_format = WavSampleFormat::Int;
    if (spec.bits_per_sample != 8 && spec.bits_per_sample != 16 && spec.bits_per_sample != 24 &&
        spec.bits_per_sample != 32)
      return unsupported();
  } else if (tag == kFormatFloat) {
    spec.sample_format = WavSampleFormat::Float;
    if (spec.bits_per_sample != 32 && spec.bits_per_sample != 64) return unsupported();
  } else {
    return unsupported();
  }
  if (spec.channels == 0) return ill_formed("no channels");
  if (spec.sample_rate == 0) return ill_formed("sample rate 0");
  // The product is computed as int and cannot wrap to 16 bits. Stereo with 16 bits needs 2 * 2 =
  // 4.
  if (block_align != spec.channels * (spec.bits_per_sample / 8)) return ill_formed("invalid block align");
  return spec;
}

}  // namespace

std::string wav_f32_mono_bytes(std::span<const float> samples, std::uint32_t sample_rate) {
  // The byte count must fit in 32 bits; write_wav_f32_mono checks that before it calls.
  const auto data_size = static_cast<std::uint32_t>(samples.size() * 4);
  std::string out;
  out.reserve(kWavF32HeaderSize + data_size);
  out += "RIFF";
  // 60 is the header without the RIFF tag and this field: 4 + 8 + 40 + 8. Two samples give 68.
  put32(out, 60 + data_size);
  out += "WAVE";
  out += "fmt ";
  put32(out, 40);
  put16(out, kFormatExtensible);
  put16(out, 1);
  put32(out, sample_rate);
  put32(out, sample_rate * 4);
  put16(out, 4);
  put16(out, 32);
  put16(out, 22);
  put16(out, 32);
  put32(out, 1);  // front left
  put16(out, kFormatFloat);
  out.append(reinterpret_cast<const char*>(kGuidTail.data()), kGuidTail.size());
  out += "data";
  put32(out, data_size);
  for (const float s : samples) put32(out, std::bit_cast<std::uint32_t>(s));
  return out;
}

std::expected<void, std::string> write_wav_f32_mono(const std::filesystem::path& path, std::span<const float> samples,
                                                    std::uint32_t sample_rate) {
  // Keeps 60 + 4n within the 32-bit RIFF size: the largest count let through is 1073741808. The
  // check comes before any file is touched.
  if (samples.size() > (0xFFFFFFFFu - 60) / 4) return std::unexpected(os_error_text(EFBIG));
  return save_atomic(path, wav_f32_mono_bytes(samples, sample_rate));
}

std::string_view wav_sample_format_name(WavSampleFormat format) {
  return format == WavSampleFormat::Float ? "Float" : "Int";
}

std::expected<WavContents, std::string> parse_wav(std::string_view bytes) {
  if (bytes.size() < 8 || bytes.substr(0, 4) != "RIFF") return ill_formed("no RIFF tag found");
  if (bytes.size() < 12 || bytes.substr(8, 4) != "WAVE") return ill_formed("no WAVE tag found");
  std::optional<WavSpec> spec;
  std::size_t at = 12;
  for (;;) {
    // at never passes bytes.size(), so this subtraction cannot wrap.
    if (bytes.size() - at < 8) return ill_formed(spec ? "no data chunk found" : "no fmt chunk found");
    const auto id = bytes.substr(at, 4);
    const std::uint32_t size = get32(bytes, at + 4);
    at += 8;
    const std::size_t available = bytes.size() - at;
    // Handled before the bounds check below, because a data chunk that is cut short is accepted
    // and clipped. Parsing ends here, so later chunks are not looked at.
    if (id == "data") {
      if (!spec) return ill_formed("data chunk before the fmt chunk");
      WavContents out;
      out.spec = *spec;
      out.data_size = size;
      out.data = std::string(bytes.substr(at, std::min<std::size_t>(size, available)));
      return out;
    }
    if (size > available) return ill_formed("a chunk runs past the end of the file");
    if (id == "fmt ") {
      if (spec) return ill_formed("more than one fmt chunk");
      auto parsed = parse_fmt(bytes.substr(at, size));
      if (!parsed) return std::unexpected(std::move(parsed).error());
      spec = *parsed;
    }
    at += size;
    // A 5-byte chunk takes up 6. The bound keeps at inside the input when the last pad byte is
    // missing.
    if (size % 2 == 1 && at < bytes.size()) ++at;  // chunks are padded to an even size
  }
}

std::expected<WavContents, std::string> read_wav(const std::filesystem::path& path) {
  unique_fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::unexpected(os_error_text(errno));
  std::string bytes;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      // A signal interrupted the read before it delivered anything, so it is simply repeated.
      if (errno == EINTR) continue;
      return std::unexpected(os_error_text(errno));
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return parse_wav(bytes);
}

std::expected<std::vector<float>, std::string> wav_f32_samples(const WavContents& wav) {
  if (wav.data.size() < wav.data_size) return ill_formed("the data chunk is cut short");
  const std::size_t frame = static_cast<std::size_t>(wav.spec.channels) * 4;
  // A default WavContents has no channels, so the zero test must come before the modulo.
  if (frame == 0 || wav.data.size() % frame != 0) return ill_formed("the data chunk ends inside a frame");
  std::vector<float> out(wav.data.size() / 4);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = std::bit_cast<float>(get32(wav.data, i * 4));
  return out;
}

}  // namespace kavo::util
