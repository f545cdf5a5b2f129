// The relay of what the backend sends to the web UI: control frames as `kavo://ws-control`
// (compact JSON, keys in ascending byte order), answer audio as `kavo://tts-chunk` (base64).
#pragma once

#include <memory>

#include "features/ws_client/ws_client.hpp"
#include "platform/shell/shell.hpp"
#include "runtime/runtime.hpp"

namespace kavo::ws_client {

// Drains the client's inbound channel into emit_ws_inbound, holding the end's lock for its
// whole life; ends once the channel is closed and drained. `app` outlives it.
runtime::Task<void> forward_ws_inbound(platform::shell::App& app, std::shared_ptr<WsInboundEnd> inbound);

// One message to every window, consumed: Json as `kavo://ws-control`, Binary of type 2 as
// `kavo://tts-chunk`; other binary types and ShortBinary are dropped. Emit failures are ignored.
void emit_ws_inbound(platform::shell::App& app, WsInbound message);

}  // namespace kavo::ws_client
