// The backend WebSocket client: the shared client handle, its two 64-slot channels, the
// pipeline's connection slot, the set-up that fills it, the text send path and the close.
// The binary frames both ways are a 4-byte big-endian type (1 captured audio out, 2 answer
// audio in) followed by the payload.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "features/ws_client/ws_credential_store.hpp"
#include "platform/shell/shell.hpp"
#include "runtime/async_mutex.hpp"
#include "runtime/channel.hpp"
#include "runtime/runtime.hpp"
#include "util/json.hpp"

namespace kavo::ws_client {

inline constexpr std::size_t kChannelSlots = 64;
inline constexpr std::uint32_t kAudioFrameType = 1;
inline constexpr std::uint32_t kAnswerAudioFrameType = 2;

// The sessions of one client as the voice turns see them. A session that ends is gone for
// the backend with whatever turn it carried, so a turn's audio goes on one session only.
class WsSessions {
public:
  // The number of the open session, or of the next one while none is open.
  std::uint64_t current() const { return ended_.load(); }
  void session_ended() { ended_.fetch_add(1); }

  // A turn that stopped capturing; the commit that follows is refused when the turn lost
  // audio or its session ended meanwhile. A new turn start or a cancel forgets it.
  void turn_stopped(std::uint64_t session, bool lost);
  // For the next control text: whether it must be refused as the commit of such a turn.
  bool refuses(std::string_view text);

private:
  std::atomic<std::uint64_t> ended_{0};
  std::mutex mutex_;
  struct Stopped {
    std::uint64_t session = 0;
    bool lost = false;
  };
  std::optional<Stopped> stopped_;  // under mutex_
};

// The audio of one voice turn: bound to the session that was open, or came next, when the
// turn began.
struct WsTurnAudio {
  explicit WsTurnAudio(std::shared_ptr<WsSessions> s) : sessions(std::move(s)), session(sessions->current()) {}
  const std::shared_ptr<WsSessions> sessions;
  const std::uint64_t session;
  std::atomic<bool> lost{false};  // some of the turn's audio never reached its session

  bool cut_off() const { return sessions->current() != session; }
};

// A message for the backend.
struct WsOutbound {
  struct Text {
    std::string text;  // written unchanged as one text frame
  };
  struct Binary {
    std::vector<std::uint8_t> bytes;  // the whole frame, type field included
    // The turn of an audio frame: written on the turn's session only, else dropped and
    // the turn marked lost; nothing more of a lost turn is written.
    std::shared_ptr<WsTurnAudio> turn;
  };
  struct Close {};  // a Close frame, then the session ends
  std::variant<Text, Binary, Close> message;
};

// A message from the backend.
struct WsInbound {
  struct Json {
    util::Json value;  // a text that is not JSON arrives as the JSON string of that text
  };
  struct Binary {
    std::uint32_t frame_type = 0;
    std::vector<std::uint8_t> payload;  // empty for a frame of exactly 4 bytes
  };
  struct ShortBinary {};  // a binary frame under 4 bytes
  std::variant<Json, Binary, ShortBinary> message;
};

struct WsClientError {
  enum class Kind { Connect, Send, UrlParse };
  Kind kind = Kind::Connect;
  std::string detail;
  // "connect failed: {}", "send failed: {}", "url parse failed: {}".
  std::string text() const;
};

// Every wait of the client; the defaults are the product's, tests shrink them.
struct WsTimings {
  std::chrono::milliseconds reconnect_delay{1000};       // after a session ends; again after a success
  std::chrono::milliseconds max_reconnect_delay{30000};  // doubling stops here
  std::chrono::milliseconds credential_wait{10000};      // for set_ws_url after asking the UI
  // Name resolution, TCP, TLS and the opening handshake together; also the wait for the
  // server's answer to our Close. Without it a stalled server would hold the slot forever.
  std::chrono::milliseconds connect_deadline{15000};
};

// The receiving end of the inbound channel, drained by the inbound forwarder alone.
struct WsInboundEnd {
  explicit WsInboundEnd(runtime::Channel<WsInbound> channel) : receiver(std::move(channel)) {}
  runtime::AsyncMutex mutex;
  runtime::Channel<WsInbound> receiver;
};

// The shared handle of one client: copies refer to the same client.
struct WsClient {
  runtime::Channel<WsOutbound> outbound;
  std::shared_ptr<WsInboundEnd> inbound;
  std::shared_ptr<std::atomic<bool>> closed;
  std::shared_ptr<WsSessions> sessions = std::make_shared<WsSessions>();

  // Queues one message, waiting while all 64 slots are taken; false once the client's
  // reconnect loop has ended (the message is dropped).
  runtime::Task<bool> send(WsOutbound message) const;
  bool same_client(const WsClient& other) const { return closed == other.closed; }
};

// Where the pipeline keeps its client: empty or one client, under a FIFO lock that a
// set-up holds from start to end, and the timings the client runs with.
struct WsConnectionSlot {
  explicit WsConnectionSlot(WsTimings t = {}) : timings(t) {}
  runtime::AsyncMutex mutex;
  std::optional<WsClient> client;  // under `mutex`
  bool reported_down = false;      // under `mutex`: a failed set-up announced "disconnected"
  bool retrying = false;           // under `mutex`: a failed set-up's reconnect loop runs
  std::uint64_t cleared = 0;       // under `mutex`: sessions cleared so far; ends that loop
  const WsTimings timings;
};

// Emits `kavo://ws-credentials-needed` (payload null) to every window; a failed emit is dropped.
using CredentialsNeeded = std::function<void()>;
CredentialsNeeded emit_ws_credentials_needed(platform::shell::App& app);

// A reconnect attempt's wait: `delay`, cut short once the store holds another URL than the
// last attempt's; unless one came, asks for credentials and waits up to `credential_wait`
// for them. True when another URL came.
runtime::Task<bool> wait_for_fresh_credentials(WsCredentialStore& store, std::optional<std::string> last_url,
                                               std::chrono::milliseconds delay,
                                               std::chrono::milliseconds credential_wait,
                                               const CredentialsNeeded& on_credentials_needed);

// The connection state for the UI: `kavo://ws-status` with "connected" or "disconnected".
using StatusChanged = std::function<void(std::string_view)>;
StatusChanged emit_ws_status(platform::shell::App& app);

// The slot's client, or a new one: in authenticated mode with no URL stored, or after a
// set-up that failed, it first asks the UI and waits for a change of the store (once, up
// to the credential wait); then it
// connects with the URL the store holds and starts the client's reconnect loop and inbound
// forwarder. The slot lock is held throughout, so callers queue in arrival order and make
// one connect at a time. A connect that fails with a URL in the store announces
// "disconnected"; the next success after that announces "connected". `app` outlives the client.
runtime::Task<std::expected<WsClient, WsClientError>> ws_ensure_connected(platform::shell::App& app,
                                                                         std::shared_ptr<WsCredentialStore> store,
                                                                         std::shared_ptr<WsConnectionSlot> slot);

// Queues `text` as one text frame, connecting first when the slot is empty. Errors as the
// pipeline words them: "ws connect failed: {}" for a failed set-up, "ws error: send failed:
// channel closed" once the client's loop has ended, "ws error: send failed: turn audio lost"
// for the commit of a turn whose audio did not all reach its session (the text is dropped).
runtime::Task<std::expected<void, std::string>> ws_send_text(platform::shell::App& app,
                                                            std::shared_ptr<WsCredentialStore> store,
                                                            std::shared_ptr<WsConnectionSlot> slot, std::string text);

// Sets the client's closed flag and queues a Close behind the frames already queued
// (waiting for a free slot); silent when the loop has ended.
runtime::Task<void> close_ws_client(WsClient client);

}  // namespace kavo::ws_client
