// The credential cell of the backend WebSocket: the URL the web UI hands over (with the
// session id and expiry beside it), a change notifier and the authenticated-mode flag.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "runtime/notifier.hpp"
#include "runtime/runtime.hpp"

namespace kavo::ws_client {

struct WsCredentials {
  std::string url;  // begins with "ws://" or "wss://"
  std::string session_id;
  std::uint64_t expires_at_ms = 0;  // stored, never consulted
};

// One per process (managed state `creds`), shared with the pipeline and every reconnect
// loop. Callable from any thread; the lock is held only to copy or replace the record,
// and every change notifies after the lock is released.
class WsCredentialStore {
public:
  void set(WsCredentials credentials);
  void clear();
  // Sticky: nothing resets it. Sends no notification.
  void enter_authenticated_mode();

  // A copy of the stored URL; nullopt when the cell is empty.
  std::optional<std::string> get() const;
  bool is_authenticated() const;

  // Ends at the first change after this call, or when `timeout` has run out; the caller
  // is not told which.
  runtime::Task<void> wait_for_change(std::chrono::milliseconds timeout);

private:
  mutable std::mutex mutex_;
  std::optional<WsCredentials> current_;
  runtime::Notifier changed_;
  std::atomic<bool> authenticated_{false};
};

}  // namespace kavo::ws_client
