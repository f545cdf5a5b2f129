// Little-endian signed 16-bit samples of a byte buffer (a trailing odd byte is ignored).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kavo::test {

inline std::vector<std::int16_t> pcm16_samples(std::span<const std::uint8_t> bytes) {
  std::vector<std::int16_t> out;
  out.reserve(bytes.size() / 2);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
    out.push_back(static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[i] | (bytes[i + 1] << 8))));
  return out;
}

}  // namespace kavo::test
