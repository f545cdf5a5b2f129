#include "features/ws_client/ws_inbound_relay.hpp"

#include "util/base64.hpp"
#include "util/json.hpp"

namespace kavo::ws_client {

runtime::Task<void> forward_ws_inbound(platform::shell::App& app, std::shared_ptr<WsInboundEnd> inbound) {
  auto lock = co_await inbound->mutex.lock();
  for (;;) {
    auto message = co_await inbound->receiver.receive();
    if (!message) co_return;
    emit_ws_inbound(app, std::move(*message));
  }
}

void emit_ws_inbound(platform::shell::App& app, WsInbound message) {
  if (auto* json = std::get_if<WsInbound::Json>(&message.message)) {
    (void)app.emit_str("kavo://ws-control", util::write_compact(util::sorted_keys(json->value)));
    return;
  }
  if (auto* binary = std::get_if<WsInbound::Binary>(&message.message)) {
    if (binary->frame_type == kAnswerAudioFrameType)
      (void)app.emit_str("kavo://tts-chunk", util::base64_encode(binary->payload));
  }
}

}  // namespace kavo::ws_client
