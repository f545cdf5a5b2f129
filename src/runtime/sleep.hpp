// Sleeping, and waiting for the first of several things.
//
// Select: Asio's awaitable operators run both sides and cancel the loser.
//
//   #include <boost/asio/experimental/awaitable_operators.hpp>
//   using namespace boost::asio::experimental::awaitable_operators;
//
//   auto r = co_await (channel.receive() || sleep_for(100ms));
//   if (r.index() == 0) { auto value = std::get<0>(r); ... }  // std::optional<T>
//   else { ... timed out ... }
//
// The runtime's waits (channel send/receive, mutex lock, notifier, join,
// run_blocking) give up cleanly when they lose: nothing is sent, taken or
// acquired. Include the operators only in the .cpp files that need them (they
// cost compile time); both sides must be Task<...>.
#pragma once

#include <chrono>

#include "runtime/runtime.hpp"

namespace kavo::runtime {

// Suspends the calling task; cancellable (abort, a lost select).
Task<void> sleep_for(std::chrono::milliseconds duration);

}  // namespace kavo::runtime
