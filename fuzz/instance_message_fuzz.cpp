// The single-instance wire form: a message read from a peer writes back to the same
// message.
#include "fuzz/fuzz_check.hpp"
#include "platform/posix/single_instance.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kavo::platform::posix;
  auto message = decode_instance_message(kavo::fuzz::as_text(data, size));
  if (!message) {
    KAVO_FUZZ_CHECK(!message.error().empty());
    return 0;
  }
  const std::string wire = encode_instance_message(*message);
  // Guards the four byte reads below and keeps `wire.size() - 4` from wrapping around.
  KAVO_FUZZ_CHECK(wire.size() >= 4);
  // Big-endian: bytes 00 00 01 2C give 256 + 44 = 300. Without the cast to uint8_t first, a byte
  // from 0x80 up would sign-extend where char is signed.
  const std::size_t length = (std::size_t(std::uint8_t(wire[0])) << 24) | (std::size_t(std::uint8_t(wire[1])) << 16) |
                             (std::size_t(std::uint8_t(wire[2])) << 8) | std::size_t(std::uint8_t(wire[3]));
  KAVO_FUZZ_CHECK(length == wire.size() - 4);
  // The decoder takes the body alone, so the four length bytes are dropped.
  auto again = decode_instance_message(std::string_view(wire).substr(4));
  KAVO_FUZZ_CHECK(again.has_value() && *again == *message);
  return 0;
}
