#include "features/ws_client/ws_credential_store.hpp"

#include <utility>

namespace kavo::ws_client {

namespace {

runtime::Task<void> wait_on(runtime::NotifyWait wait, std::chrono::milliseconds timeout) {
  (void)co_await wait.wait_for(timeout);
}

}  // namespace

void WsCredentialStore::set(WsCredentials credentials) {
  {
    std::lock_guard lock(mutex_);
    current_ = std::move(credentials);
  }
  changed_.notify_waiters();
}

void WsCredentialStore::clear() {
  {
    std::lock_guard lock(mutex_);
    current_.reset();
  }
  changed_.notify_waiters();
}

void WsCredentialStore::enter_authenticated_mode() { authenticated_.exchange(true, std::memory_order_seq_cst); }

std::optional<std::string> WsCredentialStore::get() const {
  std::lock_guard lock(mutex_);
  if (!current_) return std::nullopt;
  return current_->url;
}

bool WsCredentialStore::is_authenticated() const { return authenticated_.load(std::memory_order_seq_cst); }

// Registered now, so a change between this call and the first resumption still counts.
runtime::Task<void> WsCredentialStore::wait_for_change(std::chrono::milliseconds timeout) {
  return wait_on(changed_.prepare(), timeout);
}

}  // namespace kavo::ws_client
