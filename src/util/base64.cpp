/*
 * Converts bytes to base64 text with '=' padding and back. Both encoders share one routine that
 * packs three bytes into four symbols. The decoder checks symbols, then length, then padding
 * before it builds output, so its main loop can look up the table unchecked; leftover bits are
 * judged last. Failures come back as text, with no partial result.
 */
#include "util/base64.hpp"

#include <array>

namespace kavo::util {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Inverse of kAlphabet: a symbol's value 0 to 63, or -1 for every other byte, '=' included.
constexpr std::array<std::int8_t, 256> make_table() {
  std::array<std::int8_t, 256> t{};
  for (auto& v : t) v = -1;
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return t;
}
constexpr auto kTable = make_table();

std::string encode(const std::uint8_t* p, std::size_t n) {
  // Written in place: screenshots are megabytes, and push_back checks the size per byte.
  std::string out((n + 2) / 3 * 4, '=');
  char* o = out.data();
  std::size_t i = 0;
  for (; i + 3 <= n; i += 3, o += 4) {
    const std::uint32_t v = (std::uint32_t{p[i]} << 16) | (std::uint32_t{p[i + 1]} << 8) | p[i + 2];
    o[0] = kAlphabet[(v >> 18) & 63];
    o[1] = kAlphabet[(v >> 12) & 63];
    o[2] = kAlphabet[(v >> 6) & 63];
    o[3] = kAlphabet[v & 63];
  }
  // One byte left fills two symbols, two bytes fill three: the single byte 77 gives 19 and 16,
  // "TQ==".
  if (n - i >= 1) {  // the rest keeps its '=' padding
    const std::uint32_t v = (std::uint32_t{p[i]} << 16) | (n - i == 2 ? std::uint32_t{p[i + 1]} << 8 : 0);
    o[0] = kAlphabet[(v >> 18) & 63];
    o[1] = kAlphabet[(v >> 12) & 63];
    if (n - i == 2) o[2] = kAlphabet[(v >> 6) & 63];
  }
  return out;
}

std::string invalid_symbol(std::size_t offset, unsigned char c) {
  return "Invalid symbol " + std::to_string(c) + ", offset " + std::to_string(offset) + ".";
}

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) { return encode(bytes.data(), bytes.size()); }

std::string base64_encode(std::string_view bytes) {
  return encode(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

std::expected<std::vector<std::uint8_t>, std::string> base64_decode(std::string_view text) {
  std::size_t data_len = text.find('=');
  if (data_len == std::string_view::npos) data_len = text.size();
  for (std::size_t i = 0; i < data_len; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (kTable[c] < 0) return std::unexpected(invalid_symbol(i, c));
  }
  for (std::size_t i = data_len; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c != '=') return std::unexpected(invalid_symbol(i, c));
  }
  const std::size_t rem = data_len % 4;
  // A lone symbol carries six bits, too few for a byte.
  if (rem == 1) return std::unexpected("Invalid input length: " + std::to_string(data_len));
  const std::size_t pad = text.size() - data_len;
  // The outer % 4 makes the expected padding 0, not 4, for whole groups and empty text.
  if (pad != (4 - rem) % 4) return std::unexpected(std::string("Invalid padding"));

  std::vector<std::uint8_t> out;
  out.reserve(data_len / 4 * 3 + 2);
  std::uint32_t acc = 0;
  int bits = 0;
  for (std::size_t i = 0; i < data_len; ++i) {
    // acc holds only bits not yet output: for "TQ==" it reaches 1232 with 12 bits, emits 77 and
    // keeps four zero bits.
    acc = (acc << 6) | static_cast<std::uint32_t>(kTable[static_cast<unsigned char>(text[i])]);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(acc >> bits));
      acc &= (1u << bits) - 1;
    }
  }
  // Nonzero spare bits are refused, so "TR==" cannot pass as a second spelling of "TQ==". A
  // nonzero acc also implies data_len > 0, so last cannot wrap.
  if (acc != 0) {
    const std::size_t last = data_len - 1;
    return std::unexpected("Invalid last symbol " + std::to_string(static_cast<unsigned char>(text[last])) +
                           ", offset " + std::to_string(last) + ".");
  }
  return out;
}

}  // namespace kavo::util
