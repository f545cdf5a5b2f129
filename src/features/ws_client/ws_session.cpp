#include "features/ws_client/ws_session.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>

#include <algorithm>
#include <utility>

#include "runtime/sleep.hpp"
#include "util/cat.hpp"
#include "util/diag.hpp"
#include "util/json.hpp"

namespace kavo::ws_client {

namespace {

using namespace boost::asio::experimental::awaitable_operators;

runtime::Task<void> read_direction(WsConnection& stream, runtime::Channel<WsInbound> inbound) {
  for (;;) {
    auto message = co_await stream.read();
    if (!message) co_return;
    // Without a receiver the message is dropped and reading goes on.
    auto decoded = decode_ws_message(std::move(*message));
    (void)co_await inbound.send(std::move(decoded));
  }
}

// Audio of a turn that belongs to another session, or that lost audio already, is not
// written; its turn is marked lost.
bool drop_unwritten(WsOutbound& message, std::uint64_t session) {
  auto* binary = std::get_if<WsOutbound::Binary>(&message.message);
  if (!binary || !binary->turn) return false;
  if (binary->turn->session == session && !binary->turn->lost.load()) return false;
  binary->turn->lost.store(true);
  return true;
}

// The next queued message to write, without waiting; dropped ones are passed over.
std::optional<WsOutbound> take_queued(WsOutboundEnd& outbound, std::uint64_t session) {
  while (auto next = outbound.receiver.try_receive())
    if (!drop_unwritten(*next, session)) return next;
  return std::nullopt;
}

// The frame after the current one is taken before the current one is written, so that a
// frame with another behind it may wait in the connection's buffer; that next frame is
// then written whatever happens meanwhile, so nothing stays in the buffer while the
// direction waits. A session that ends leaves it to the next session.
runtime::Task<void> write_direction(WsConnection& stream, std::shared_ptr<WsOutboundEnd> outbound,
                                    std::uint64_t session) {
  auto lock = co_await outbound->mutex.lock();
  bool ahead_is_ours = false;  // outbound->next was taken by this session
  for (;;) {
    std::optional<WsOutbound> next = std::exchange(outbound->next, std::nullopt);
    if (next && !ahead_is_ours && drop_unwritten(*next, session)) next.reset();
    if (!next) next = take_queued(*outbound, session);
    while (!next) {
      next = co_await outbound->receiver.receive();
      if (!next) break;
      if (drop_unwritten(*next, session)) next.reset();
    }
    if (!next || std::holds_alternative<WsOutbound::Close>(next->message)) {
      co_await stream.close();
      co_return;
    }
    outbound->next = take_queued(*outbound, session);
    ahead_is_ours = true;
    const bool more = outbound->next.has_value();
    const auto* text = std::get_if<WsOutbound::Text>(&next->message);
    std::string_view view;
    if (text) {
      view = text->text;
    } else {
      const auto& bytes = std::get<WsOutbound::Binary>(next->message).bytes;
      view = std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    if (more && stream.hold(text != nullptr, view)) continue;
    if (!co_await stream.write(text != nullptr, view)) co_return;
  }
}

// Closes both channels however the task ends; what is still queued outbound is dropped.
struct ChannelsCloser {
  runtime::Channel<WsInbound> inbound;
  std::shared_ptr<WsOutboundEnd> outbound;
  ~ChannelsCloser() {
    inbound.close();
    outbound->receiver.close();
    outbound->next.reset();
    while (outbound->receiver.try_receive()) {
    }
  }
};

}  // namespace

WsInbound decode_ws_message(WsMessage message) {
  if (message.text) {
    auto parsed = util::parse_strict(message.bytes, util::DuplicateKeys::LastWins);
    if (parsed) return {WsInbound::Json{std::move(*parsed)}};
    // Text frames are valid UTF-8 (the connection checks), so the text is a JSON string as it is.
    return {WsInbound::Json{util::Json(std::move(message.bytes))}};
  }
  const auto& b = message.bytes;
  if (b.size() < 4) return {WsInbound::ShortBinary{}};
  const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(b[i])); };
  WsInbound::Binary out;
  out.frame_type = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
  out.payload.assign(reinterpret_cast<const std::uint8_t*>(b.data()) + 4,
                     reinterpret_cast<const std::uint8_t*>(b.data()) + b.size());
  return {std::move(out)};
}

std::chrono::milliseconds next_reconnect_delay(std::chrono::milliseconds delay, std::chrono::milliseconds max) {
  return std::min(delay * 2, max);
}

runtime::Task<void> run_ws_session(WsConnection& stream, runtime::Channel<WsInbound> inbound,
                                   std::shared_ptr<WsOutboundEnd> outbound, std::uint64_t session) {
  auto reading = read_direction(stream, std::move(inbound));
  auto writing = write_direction(stream, std::move(outbound), session);
  auto either = std::move(reading) || std::move(writing);
  (void)co_await std::move(either);
}

runtime::Task<void> run_ws_client(std::unique_ptr<WsConnection> stream, runtime::Channel<WsInbound> inbound,
                                  std::shared_ptr<WsOutboundEnd> outbound, std::shared_ptr<std::atomic<bool>> closed,
                                  CredentialsNeeded on_credentials_needed, std::shared_ptr<WsCredentialStore> store,
                                  WsTimings timings, WsSessionLink link) {
  const ChannelsCloser closer{inbound, outbound};
  // What the first connection used; another URL stored later is fresh credentials.
  auto last_url = store->get();
  const auto session_over = [&] {
    link.sessions->session_ended();
    if (!closed->load()) link.on_status("disconnected");
  };
  co_await run_ws_session(*stream, inbound, outbound, link.sessions->current());
  session_over();
  stream.reset();
  auto delay = timings.reconnect_delay;
  for (;;) {
    if (closed->load()) {
      util::diag("[WsClient] client closed — reconnect loop exiting");
      co_return;
    }
    (void)co_await wait_for_fresh_credentials(*store, last_url, delay, timings.credential_wait, on_credentials_needed);
    const auto url = store->get();
    last_url = url;
    if (!url) {
      util::diag("[WsClient] credentials cleared — reconnect loop exiting");
      co_return;
    }
    if (closed->load()) {
      util::diag("[WsClient] client closed — reconnect loop exiting");
      co_return;
    }
    std::expected<std::unique_ptr<WsConnection>, WsConnectFailure> connected =
        std::unexpected(WsConnectFailure{WsConnectFailure::Kind::Other, {}});
    if (auto target = request_target(*url)) {
      connected = co_await open_ws_connection(std::move(*target), timings.connect_deadline, timings.connect_deadline);
    } else {
      connected = std::unexpected(WsConnectFailure{WsConnectFailure::Kind::Other, target.error()});
    }
    if (!connected) {
      util::diag(util::cat("[WsClient] reconnect failed (", static_cast<long long>(delay.count()),
                           "ms): ", failure_class(connected.error().kind)));
      delay = next_reconnect_delay(delay, timings.max_reconnect_delay);
      continue;
    }
    delay = timings.reconnect_delay;
    link.on_status("connected");
    co_await run_ws_session(**connected, inbound, outbound, link.sessions->current());
    session_over();
  }
}

}  // namespace kavo::ws_client
