// The life of one client after its first handshake: sessions over the open connection and,
// whenever one ends, reconnects with back-off until the client is closed or the credentials
// are cleared.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "features/ws_client/ws_client.hpp"
#include "features/ws_client/ws_credential_store.hpp"
#include "features/ws_client/ws_transport.hpp"
#include "runtime/async_mutex.hpp"
#include "runtime/channel.hpp"
#include "runtime/runtime.hpp"

namespace kavo::ws_client {

// The receiving end of the outbound channel: it outlives single connections, so every
// session drains the same queue and frames queued during an outage go out first.
struct WsOutboundEnd {
  explicit WsOutboundEnd(runtime::Channel<WsOutbound> channel) : receiver(std::move(channel)) {}
  runtime::AsyncMutex mutex;  // held by the write direction of the current session
  runtime::Channel<WsOutbound> receiver;
  std::optional<WsOutbound> next;  // under `mutex`: taken from `receiver`, not yet written
};

// A text frame as JSON (the JSON string of the text when it does not parse); a binary
// frame split into its big-endian type and payload, or ShortBinary under 4 bytes.
WsInbound decode_ws_message(WsMessage message);

// The delay after a failed attempt: twice `delay`, at most `max`.
std::chrono::milliseconds next_reconnect_delay(std::chrono::milliseconds delay, std::chrono::milliseconds max);

// One connection: the read direction queues inbound messages, the write direction (holding
// the outbound end's lock) writes queued messages; the first to end ends the session and
// the other is dropped where it stands. Audio of a turn bound to another session than
// `session` is dropped unwritten and its turn marked lost.
runtime::Task<void> run_ws_session(WsConnection& stream, runtime::Channel<WsInbound> inbound,
                                   std::shared_ptr<WsOutboundEnd> outbound, std::uint64_t session = 0);

// The client's session count and where its connection state goes.
struct WsSessionLink {
  std::shared_ptr<WsSessions> sessions = std::make_shared<WsSessions>();
  StatusChanged on_status = [](std::string_view) {};
};

// The client's task. Ending closes both channels: sends fail from then on and the inbound
// forwarder ends after the last message. Writes the loop's diagnostic lines. Every session
// that ends counts in `link.sessions`; one that ends while the client is not closed
// announces "disconnected", every later successful connect "connected".
runtime::Task<void> run_ws_client(std::unique_ptr<WsConnection> stream, runtime::Channel<WsInbound> inbound,
                                  std::shared_ptr<WsOutboundEnd> outbound, std::shared_ptr<std::atomic<bool>> closed,
                                  CredentialsNeeded on_credentials_needed, std::shared_ptr<WsCredentialStore> store,
                                  WsTimings timings, WsSessionLink link = {});

}  // namespace kavo::ws_client
