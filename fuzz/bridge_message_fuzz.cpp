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
  // The answer scripts built from what was read stay one line of script.
  if (message) {
    const std::string reply = kavo::platform::shell::reject_script(message->id, text);
    KAVO_FUZZ_CHECK(reply.find('\n') == std::string::npos);
  }
  return 0;
}
