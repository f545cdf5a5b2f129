// The decoder of the backend's WebSocket messages: binary messages split into their
// big-endian type and the rest, text always becomes a JSON value, and a text that parses
// as JSON becomes that value.
#include <string>

#include "features/ws_client/ws_session.hpp"
#include "fuzz/fuzz_check.hpp"
#include "util/text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kavo::ws_client;
  if (size == 0) return 0;
  const bool text = data[0] & 1;
  std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  // The connection passes only UTF-8 text frames on.
  if (text && !kavo::util::is_utf8(bytes)) return 0;
  const auto decoded = decode_ws_message(WsMessage{text, bytes});
  if (text) {
    const auto* json = std::get_if<WsInbound::Json>(&decoded.message);
    KAVO_FUZZ_CHECK(json != nullptr);
    auto parsed = kavo::util::parse_strict(bytes, kavo::util::DuplicateKeys::LastWins);
    if (parsed) {
      KAVO_FUZZ_CHECK(json->value == *parsed);
    } else {
      KAVO_FUZZ_CHECK(json->value.is_string() && json->value.get<std::string>() == bytes);
    }
    return 0;
  }
  if (bytes.size() < 4) {
    KAVO_FUZZ_CHECK(std::holds_alternative<WsInbound::ShortBinary>(decoded.message));
    return 0;
  }
  const auto* binary = std::get_if<WsInbound::Binary>(&decoded.message);
  KAVO_FUZZ_CHECK(binary != nullptr);
  std::uint32_t type = 0;
  for (int i = 0; i < 4; ++i) type = type << 8 | static_cast<std::uint8_t>(bytes[i]);
  KAVO_FUZZ_CHECK(binary->frame_type == type);
  KAVO_FUZZ_CHECK(binary->payload.size() == bytes.size() - 4);
  KAVO_FUZZ_CHECK(std::equal(binary->payload.begin(), binary->payload.end(), bytes.begin() + 4,
                             [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }));
  return 0;
}
