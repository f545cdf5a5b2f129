/*
 * Implements the commands that change the stored WebSocket credentials, end the session or send a
 * control text. The credential commands change the store first and touch the slot's lock
 * afterwards, because a set-up may be holding that lock while it waits on the store. Sending goes
 * through ws_send_text, which connects if needed.
 */
#include "features/ws_client/commands.hpp"

#include <utility>

#include "util/json.hpp"

namespace kavo::ws_client {

bool has_ws_scheme(std::string_view url) {
  return (url.size() >= 5 && url.starts_with("ws://")) || url.starts_with("wss://");
}

// The store changes (and notifies) before the slot lock is asked for, so a set-up that
// holds the lock while it waits for credentials goes on at once.
runtime::Task<CommandResult> set_ws_url(std::string url, std::string session_id, std::uint64_t expires_at_ms,
                                        std::shared_ptr<WsCredentialStore> creds,
                                        std::shared_ptr<WsConnectionSlot> slot) {
  if (!has_ws_scheme(url)) co_return std::unexpected(std::string("invalid ws url scheme"));
  creds->set(WsCredentials{std::move(url), std::move(session_id), expires_at_ms});
  (void)co_await slot->mutex.lock();
  // The guard from the lock call was a discarded temporary, so nothing is held here; taking the
  // lock served only to wait out a running set-up.
  co_return util::Json(nullptr);
}

runtime::Task<CommandResult> enter_authenticated_ws_mode(std::shared_ptr<WsCredentialStore> creds,
                                                         std::shared_ptr<WsConnectionSlot> slot) {
  creds->enter_authenticated_mode();
  (void)co_await slot->mutex.lock();
  co_return util::Json(nullptr);
}

runtime::Task<CommandResult> clear_ws_session(std::shared_ptr<WsCredentialStore> creds,
                                              std::shared_ptr<WsConnectionSlot> slot) {
  creds->clear();
  auto lock = co_await slot->mutex.lock();
  // retry_set_up compares this count with the value it was started with, so the increment ends a
  // retry loop begun before the clear.
  ++slot->cleared;
  auto client = std::exchange(slot->client, std::nullopt);
  // The lock is still held, so no new client can be set up until the old one's Close has been
  // dealt with.
  if (client) co_await close_ws_client(std::move(*client));
  co_return util::Json(nullptr);
}

runtime::Task<CommandResult> send_ws_control(platform::shell::App& app, std::string json,
                                             std::shared_ptr<WsCredentialStore> store,
                                             std::shared_ptr<WsConnectionSlot> slot) {
  auto sent = co_await ws_send_text(app, std::move(store), std::move(slot), std::move(json));
  if (!sent) co_return std::unexpected(std::move(sent.error()));
  co_return util::Json(nullptr);
}

}  // namespace kavo::ws_client
