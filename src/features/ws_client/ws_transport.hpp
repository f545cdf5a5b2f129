// One open WebSocket to the backend, plain or over TLS, behind a plain interface: the
// WebSocket library stays inside ws_transport.cpp.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "features/ws_client/ws_request_target.hpp"
#include "runtime/runtime.hpp"

namespace kavo::ws_client {

// The largest inbound message: answer audio comes in chunks and control frames are small,
// so 4 MiB (over a minute and a half of 22050 Hz answer audio in one message) is room to
// spare; a message beyond it is a protocol error.
inline constexpr std::uint64_t kMaxMessageBytes = 4ull << 20;
inline constexpr std::uint64_t kMaxFrameBytes = kMaxMessageBytes;

// A whole data message from the server.
struct WsMessage {
  bool text = false;
  std::string bytes;
};

// One read and one write may be pending at the same time (from one task). Pings are
// answered by the connection itself.
class WsConnection {
public:
  virtual ~WsConnection() = default;
  // The next text or binary message; nullopt once the connection has ended: the server's
  // Close, a read error, or the end of the stream. A message (or a single frame) over
  // kMaxMessageBytes is a read error, refused from its frame header on, before its payload
  // is read: the line "[WsClient] inbound message over {} bytes — session ended" is written.
  virtual runtime::Task<std::optional<WsMessage>> read() = 0;
  // For a caller with the next frame in hand: frames one message into the connection's
  // buffer, where it waits to leave with the next write() or the Close. False, with
  // nothing held, when the buffer has no room for it or the connection is not open; it
  // must then go by write().
  virtual bool hold(bool text, std::string_view bytes) = 0;
  // One frame, after what is held, written and flushed; false when the write failed.
  virtual runtime::Task<bool> write(bool text, std::string_view bytes) = 0;
  // A Close frame with no code and no reason; waits for the server's answer at most the
  // close limit given at connect.
  virtual runtime::Task<void> close() = 0;
};

// A failed connect, in the classes the reconnect loop logs.
struct WsConnectFailure {
  enum class Kind { Io, Http401, Http, Other };
  Kind kind = Kind::Other;
  std::string text;  // "IO error: ...", "TLS error: ...", "HTTP error: 401 Unauthorized", ...
};

// "io", "http_401", "http", "other".
std::string_view failure_class(WsConnectFailure::Kind kind);

// Resolves the host, tries each address in turn, runs TLS for wss (system trust store,
// SNI, host-name check) and the opening handshake with no extra header. The whole of it
// must finish within `deadline`, else it fails as a timed-out I/O error; `close_limit`
// bounds the closing handshake later.
runtime::Task<std::expected<std::unique_ptr<WsConnection>, WsConnectFailure>> open_ws_connection(
    WsRequestTarget target, std::chrono::milliseconds deadline, std::chrono::milliseconds close_limit);

}  // namespace kavo::ws_client
