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
// When both sides are ready, the left one usually wins, and the right one is
// cancelled or its result dropped. A channel send or receive never loses a
// value to this: it takes or sends only after a turn of its executor, once it
// knows it was not cancelled, so a value is either the select's answer or still
// queued. A mutex lock that loses is released again. A join whose task had
// already finished hands the result out at once: if it loses, the result is
// gone (a later join answers "task already joined"), so do not race a join
// against something that may be done at once. An Interval tick that loses may
// still have used up its tick. Include the operators only in the .cpp files
// that need them (they cost compile time); both sides must be Task<...>.
#pragma once

#include <chrono>

#include "runtime/runtime.hpp"

namespace kavo::runtime {

// Suspends the calling task; cancellable (abort, a lost select).
Task<void> sleep_for(std::chrono::milliseconds duration);

}  // namespace kavo::runtime
