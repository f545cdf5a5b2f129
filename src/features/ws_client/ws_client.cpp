/*
 * Sets up the shared client in the connection slot, keeps trying after a failed set-up and passes
 * control texts to the client's outbound channel. A send goes through ws_ensure_connected, which
 * reuses the slot's client or builds one under the slot lock; building opens the connection, then
 * spawns the reconnect loop and the inbound forwarder. Client handles share their channels, closed
 * flag and session counter with those tasks. The slot's fields are touched only under its mutex,
 * while WsSessions guards its own record of the last stopped turn.
 */
#include "features/ws_client/ws_client.hpp"

#include <boost/asio/this_coro.hpp>

#include <utility>

#include "features/ws_client/ws_inbound_relay.hpp"
#include "features/ws_client/ws_request_target.hpp"
#include "features/ws_client/ws_session.hpp"
#include "features/ws_client/ws_transport.hpp"
#include "runtime/spawn.hpp"
#include "util/cat.hpp"
#include "util/diag.hpp"
#include "util/url.hpp"

namespace kavo::ws_client {

namespace {

namespace asio = boost::asio;

WsClientError connect_error(std::string detail) { return {WsClientError::Kind::Connect, std::move(detail)}; }

// Opens the connection with the stored URL in its normalised form and starts the client's
// reconnect loop over it.
runtime::Task<std::expected<WsClient, WsClientError>> connect_client(std::shared_ptr<WsCredentialStore> store,
                                                                    CredentialsNeeded on_credentials_needed,
                                                                    StatusChanged on_status, WsTimings timings) {
  const auto url = store->get();
  if (!url) co_return std::unexpected(connect_error("no ws credentials set"));
  auto parsed = util::parse_url(*url);
  if (!parsed) co_return std::unexpected(WsClientError{WsClientError::Kind::UrlParse, parsed.error()});
  auto target = request_target(util::serialize_url(*parsed));
  if (!target) co_return std::unexpected(connect_error(target.error()));

  const auto executor = co_await asio::this_coro::executor;
  runtime::Channel<WsOutbound> outbound(executor, kChannelSlots);
  runtime::Channel<WsInbound> inbound(executor, kChannelSlots);
  // Nothing has been spawned yet, so a failed open leaves no task behind and the two channels are
  // simply dropped.
  auto connected = co_await open_ws_connection(std::move(*target), timings.connect_deadline, timings.connect_deadline);
  if (!connected) co_return std::unexpected(connect_error(connected.error().text));

  WsClient client{outbound, std::make_shared<WsInboundEnd>(inbound), std::make_shared<std::atomic<bool>>(false)};
  // The loop shares the closed flag and the session counter with the handle, which is how
  // close_ws_client and WsSessions::refuses see the same client as the loop.
  auto loop = run_ws_client(std::move(*connected), inbound, std::make_shared<WsOutboundEnd>(outbound), client.closed,
                            std::move(on_credentials_needed), std::move(store), timings,
                            WsSessionLink{client.sessions, std::move(on_status)});
  (void)runtime::spawn(executor, std::move(loop));
  co_return client;
}

}  // namespace

runtime::Task<bool> wait_for_fresh_credentials(WsCredentialStore& store, std::optional<std::string> last_url,
                                               std::chrono::milliseconds delay,
                                               std::chrono::milliseconds credential_wait,
                                               const CredentialsNeeded& on_credentials_needed) {
  // If the store already differs from the last attempt, the delay is skipped altogether.
  if (store.get() == last_url) co_await store.wait_for_change(delay);
  if (store.get() != last_url) co_return true;
  on_credentials_needed();
  co_await store.wait_for_change(credential_wait);
  // Compared again because the wait also ends by timeout. An emptied store differs from a URL too,
  // so true does not promise that a URL is present; retry_set_up checks for that itself.
  const bool came = store.get() != last_url;
  co_return came;
}

void WsSessions::turn_stopped(std::uint64_t session, bool lost) {
  std::lock_guard lock(mutex_);
  // Replaces any earlier record: only the latest stopped turn can have its commit refused.
  stopped_ = Stopped{session, lost};
}

bool WsSessions::refuses(std::string_view text) {
  std::lock_guard lock(mutex_);
  // With no stopped turn on record, the text is let through without being parsed.
  if (!stopped_) return false;
  auto frame = util::parse_strict(text, util::DuplicateKeys::LastWins);
  // Text that is no JSON object, or has no string "type", passes and leaves the record in place
  // for a later commit.
  if (!frame || !frame->is_object()) return false;
  const auto type = frame->find("type");
  if (type == frame->end() || !type->is_string()) return false;
  const auto& name = type->get_ref<const std::string&>();
  if (name == "turn.start" || name == "turn.cancel") {
    stopped_.reset();
    return false;
  }
  if (name != "turn.commit") return false;
  // A turn that stopped on session 2 with no loss is still refused once that session has ended,
  // since current() is then 3.
  const bool refuse = stopped_->lost || stopped_->session != current();
  // The record is used up by the first commit, refused or not, so calling this twice for one text
  // can give different answers.
  stopped_.reset();
  return refuse;
}

std::string WsClientError::text() const {
  switch (kind) {
    case Kind::Connect:
      return "connect failed: " + detail;
    case Kind::Send:
      return "send failed: " + detail;
    case Kind::UrlParse:
      return "url parse failed: " + detail;
  }
  return detail;
}

// Queued at once while there is room, without a turn through the executor.
runtime::Task<bool> WsClient::send(WsOutbound message) const {
  auto kept = outbound.try_send_or_return(std::move(message));
  // An empty result means the message was queued; otherwise it comes back and is sent by the
  // waiting path.
  if (!kept) co_return true;
  co_return co_await outbound.send(std::move(*kept));
}

CredentialsNeeded emit_ws_credentials_needed(platform::shell::App& app) {
  // The callback keeps a bare pointer, so the app must outlive every copy of it, including those
  // held by spawned tasks.
  return [app = &app] { (void)app->emit("kavo://ws-credentials-needed", util::Json(nullptr)); };
}

StatusChanged emit_ws_status(platform::shell::App& app) {
  return [app = &app](std::string_view status) { (void)app->emit("kavo://ws-status", util::Json(std::string(status))); };
}

namespace {

// With the slot's mutex held: a new client into the slot, or the failure announced once.
runtime::Task<std::expected<WsClient, WsClientError>> set_up_locked(platform::shell::App& app,
                                                                   std::shared_ptr<WsCredentialStore> store,
                                                                   WsConnectionSlot& slot) {
  // Read before the connect suspends, as the store can change meanwhile. A set-up without a URL is
  // not announced as a lost connection.
  const bool has_url = store->get().has_value();
  auto client = co_await connect_client(store, emit_ws_credentials_needed(app), emit_ws_status(app), slot.timings);
  if (!client) {
    if (has_url && !slot.reported_down) {
      slot.reported_down = true;
      emit_ws_status(app)("disconnected");
    }
    co_return std::unexpected(std::move(client.error()));
  }
  // Announces "connected" only to cancel an earlier "disconnected"; a first connect that succeeds
  // is silent.
  if (std::exchange(slot.reported_down, false)) emit_ws_status(app)("connected");
  auto forwarder = forward_ws_inbound(app, client->inbound);
  const auto executor = co_await boost::asio::this_coro::executor;
  (void)runtime::spawn(executor, std::move(forwarder));
  slot.client = *client;
  co_return std::move(*client);
}

// The reconnect loop's class of a failed set-up.
std::string_view failure_class_of(const WsClientError& error) {
  if (error.kind != WsClientError::Kind::Connect) return "other";
  if (error.detail.starts_with("IO error")) return "io";
  // Must precede the general HTTP test, whose prefix also matches a 401.
  if (error.detail.starts_with("HTTP error: 401")) return "http_401";
  if (error.detail.starts_with("HTTP error")) return "http";
  return "other";
}

// After a failed set-up: tries again with the reconnect loop's back-off and its requests for
// fresh credentials, until a client is in the slot or the session is cleared.
runtime::Task<void> retry_set_up(platform::shell::App& app, std::shared_ptr<WsCredentialStore> store,
                                 std::shared_ptr<WsConnectionSlot> slot, std::uint64_t cleared) {
  const auto on_credentials_needed = emit_ws_credentials_needed(app);
  auto delay = slot->timings.reconnect_delay;
  auto last_url = store->get();
  for (;;) {
    (void)co_await wait_for_fresh_credentials(*store, last_url, delay, slot->timings.credential_wait,
                                              on_credentials_needed);
    // Taken anew in each round and released at its end, so the back-off and credential waits never
    // block other callers of the slot.
    auto lock = co_await slot->mutex.lock();
    // Read before the attempt, so a URL stored while it runs counts as new in the next round and
    // is tried without delay.
    last_url = store->get();
    // Checked before the client: after a clear, this loop must not act for a session started
    // later.
    if (slot->cleared != cleared) {
      slot->retrying = false;
      util::diag("[WsClient] credentials cleared — reconnect loop exiting");
      co_return;
    }
    // Another caller connected while this loop was waiting.
    if (slot->client) {
      slot->retrying = false;
      co_return;
    }
    if (store->get()) {
      auto client = co_await set_up_locked(app, store, *slot);
      if (client) {
        slot->retrying = false;
        co_return;
      }
      util::diag(util::cat("[WsClient] reconnect failed (", static_cast<long long>(delay.count()),
                           "ms): ", failure_class_of(client.error())));
    }
    // Also reached when no URL was stored. With the default timings the waits run 1, 2, 4, 8, 16
    // and then 30 seconds.
    delay = next_reconnect_delay(delay, slot->timings.max_reconnect_delay);
  }
}

}  // namespace

runtime::Task<std::expected<WsClient, WsClientError>> ws_ensure_connected(platform::shell::App& app,
                                                                         std::shared_ptr<WsCredentialStore> store,
                                                                         std::shared_ptr<WsConnectionSlot> slot) {
  auto lock = co_await slot->mutex.lock();
  if (slot->client) co_return *slot->client;
  // Only a missing URL is waited for: with one stored, a call fails at once and the
  // retries below fetch fresh credentials.
  if (store->is_authenticated() && !store->get()) {
    // The slot lock stays held during this wait; if it times out, the set-up below fails with "no
    // ws credentials set".
    emit_ws_credentials_needed(app)();
    co_await store->wait_for_change(slot->timings.credential_wait);
  }
  auto client = co_await set_up_locked(app, store, *slot);
  // Signed in, the page answers the retries' requests for credentials.
  if (!client && !slot->retrying && store->is_authenticated()) {
    // Set under the lock, so failing calls that follow do not start a second loop. The caller gets
    // its error now, while the loop carries on.
    slot->retrying = true;
    const auto executor = co_await boost::asio::this_coro::executor;
    (void)runtime::spawn(executor, retry_set_up(app, store, slot, slot->cleared));
  }
  co_return client;
}

runtime::Task<std::expected<void, std::string>> ws_send_text(platform::shell::App& app,
                                                            std::shared_ptr<WsCredentialStore> store,
                                                            std::shared_ptr<WsConnectionSlot> slot, std::string text) {
  auto client = co_await ws_ensure_connected(app, std::move(store), std::move(slot));
  if (!client) co_return std::unexpected("ws connect failed: " + client.error().text());
  // Checked after connecting, because the record belongs to the client, and before the text is
  // moved into the message.
  if (client->sessions->refuses(text))
    co_return std::unexpected("ws error: " + WsClientError{WsClientError::Kind::Send, "turn audio lost"}.text());
  WsOutbound message{WsOutbound::Text{std::move(text)}};
  const bool queued = co_await client->send(std::move(message));
  if (!queued) co_return std::unexpected("ws error: " + WsClientError{WsClientError::Kind::Send, "channel closed"}.text());
  co_return std::expected<void, std::string>{};
}

runtime::Task<void> close_ws_client(WsClient client) {
  // Set before the Close is queued, since that send may wait for a free slot and the flag should
  // be visible meanwhile.
  client.closed->exchange(true);
  WsOutbound close{WsOutbound::Close{}};
  (void)co_await client.send(std::move(close));
}

}  // namespace kavo::ws_client
