// Base64: any bytes survive encode + decode; decoded text encodes to a text that decodes
// to the same bytes.
#include <span>
#include <vector>

#include "fuzz/fuzz_check.hpp"
#include "util/base64.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  auto round = kavo::util::base64_decode(kavo::util::base64_encode(bytes));
  KAVO_FUZZ_CHECK(round.has_value());
  KAVO_FUZZ_CHECK(std::vector<std::uint8_t>(bytes.begin(), bytes.end()) == *round);

  auto decoded = kavo::util::base64_decode(kavo::fuzz::as_text(data, size));
  if (!decoded) {
    KAVO_FUZZ_CHECK(!decoded.error().empty());
    return 0;
  }
  KAVO_FUZZ_CHECK(decoded->size() <= size);
  auto back = kavo::util::base64_decode(kavo::util::base64_encode(*decoded));
  KAVO_FUZZ_CHECK(back.has_value() && *back == *decoded);
  return 0;
}
