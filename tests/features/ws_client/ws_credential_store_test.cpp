/*
 * Checks the credential store alone, without a server: which URL it returns, that its
 * authenticated mode survives a clear, and which calls wake a task in wait_for_change. Waiters run
 * on a runtime while the test thread changes the store, and long timeouts with early returns tell
 * a wake-up from an expiry.
 */
#include "features/ws_client/ws_credential_store.hpp"

#include <gtest/gtest.h>

#include "ws_test_support.hpp"

namespace kavo::ws_client {
namespace {

using namespace std::chrono_literals;
using test::Pending;

TEST(WsCredentialStore, HoldsTheUrlUntilClearedAndKeepsAuthenticatedModeForGood) {
  WsCredentialStore store;
  EXPECT_EQ(store.get(), std::nullopt);
  EXPECT_FALSE(store.is_authenticated());
  store.set({"wss://a/x", "s1", 5});
  EXPECT_EQ(store.get(), "wss://a/x");
  store.set({"ws://b", "s2", 6});
  EXPECT_EQ(store.get(), "ws://b");
  store.enter_authenticated_mode();
  // Entering the mode twice must do no harm, and the clear() below removes the URL but not the
  // mode.
  store.enter_authenticated_mode();
  store.clear();
  EXPECT_EQ(store.get(), std::nullopt);
  EXPECT_TRUE(store.is_authenticated());
}

// A long wait that ends early shows the change woke it.
TEST(WsCredentialStore, EveryChangeWakesEveryCurrentWaiterAndAWaitTimesOutWithoutOne) {
  runtime::Runtime rt;
  auto store = std::make_shared<WsCredentialStore>();
  const std::vector<std::function<void()>> changes = {
      [&] { store->set({"ws://h", "s", 1}); },
      [&] { store->clear(); },
  };
  for (const auto& change : changes) {
    // The store is passed as a parameter because parameters are kept in the coroutine's frame. A
    // capture would live in the lambda object, a temporary that is gone when the task resumes.
    Pending<bool> a(rt, [](std::shared_ptr<WsCredentialStore> s) -> runtime::Task<bool> {
      co_await s->wait_for_change(60s);
      co_return true;
    }(store));
    Pending<bool> b(rt, [](std::shared_ptr<WsCredentialStore> s) -> runtime::Task<bool> {
      co_await s->wait_for_change(60s);
      co_return true;
    }(store));
    // Both waits are registered once their tasks have started; a change before that would
    // be missed, so keep changing until both have woken.
    ASSERT_TRUE(kavo::test::eventually([&] {
      change();
      return a.ready() && b.ready();
    }));
  }
  // Nothing changes the store here, so the wait has to return by itself after its 30 ms.
  Pending<bool> quiet(rt, [](std::shared_ptr<WsCredentialStore> s) -> runtime::Task<bool> {
    co_await s->wait_for_change(30ms);
    co_return true;
  }(store));
  EXPECT_TRUE(quiet.get());
}

TEST(WsCredentialStore, AChangeAfterTheCallCountsBeforeTheWaitIsAwaited) {
  runtime::Runtime rt;
  auto store = std::make_shared<WsCredentialStore>();
  store->set({"ws://h", "s", 1});
  auto wait = store->wait_for_change(60s);  // registered here
  store->enter_authenticated_mode();        // no notification
  store->clear();
  Pending<bool> woken(rt, [](runtime::Task<void> w) -> runtime::Task<bool> {
    co_await std::move(w);
    co_return true;
  }(std::move(wait)));
  // The 10 s limit is far below the 60 s timeout, so a clear() that went unnoticed fails here.
  EXPECT_TRUE(woken.get(10s));
}

}  // namespace
}  // namespace kavo::ws_client
