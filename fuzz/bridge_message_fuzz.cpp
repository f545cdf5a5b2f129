// The bridge's message reader: only the window's token opens a message; what it accepts
// has an id and a command, and a refusal it may answer carries the id it read.
#include "fuzz/fuzz_check.hpp"
#include "platform/shell/bridge_protocol.hpp"
#include "util/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = kavo::fuzz::as_text(data, size);
  constexpr std::string_view token = "t0k3n";
  auto message = kavo::platform::shell::parse_bridge_message(text, token);
  const bool has_token = text.starts_with(std::string(token) + "\n");
  if (message) {
    KAVO_FUZZ_CHECK(has_token);
    KAVO_FUZZ_CHECK(!message->id.empty());
    KAVO_FUZZ_CHECK(message->args.is_object());
    KAVO_FUZZ_CHECK(message->id.find('\n') == std::string::npos);
  } else {
    KAVO_FUZZ_CHECK(!message.error().reason.empty());
    if (!has_token) KAVO_FUZZ_CHECK(!message.error().id.has_value());
    if (message.error().id) KAVO_FUZZ_CHECK(message.error().id->find('\n') == std::string::npos);
  }
  // An answer built from what was read is strict JSON that carries the same id back.
  if (message) {
    const std::string reply = kavo::platform::shell::reject_message(message->id, text);
    const auto read = kavo::util::parse_strict(reply);
    KAVO_FUZZ_CHECK(read && read->is_array() && read->size() == 3);
    KAVO_FUZZ_CHECK((*read)[1] == message->id);
  }
  return 0;
}
