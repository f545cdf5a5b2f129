// Select (`a || b`) against a channel: every value sent comes out exactly once,
// whichever side wins.
#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "runtime/channel.hpp"
#include "runtime/interval.hpp"
#include "runtime/runtime_test_support.hpp"
#include "runtime/sleep.hpp"

namespace kavo::runtime {
namespace {

using namespace std::chrono_literals;
using namespace boost::asio::experimental::awaitable_operators;
using testing::run_sync;
using testing::wait_ready;

Task<void> at_once() { co_return; }

// The side that races the receive.
struct Rival {
  std::string name;
  std::function<Task<void>(Interval&)> make;
  bool never_waits = false;  // on the left it wins every time both are ready
};

const std::vector<Rival>& rivals() {
  static const std::vector<Rival> all = {
      {"interval tick", [](Interval& i) { return i.tick(); }},
      {"timer", [](Interval&) { return sleep_for(0ms); }},
      {"done at once", [](Interval&) { return at_once(); }, true},
  };
  return all;
}

// Selects until the channel is closed and drained; the receive on the left or
// the right of `||`.
Task<std::vector<int>> receive_racing(Channel<int> ch, const Rival& rival, bool receive_first) {
  Interval interval(co_await asio::this_coro::executor, 1ms);
  std::vector<int> got;
  for (;;) {
    auto rival_task = rival.make(interval);
    std::optional<std::optional<int>> value;
    if (receive_first) {
      auto r = co_await (ch.receive() || std::move(rival_task));
      if (r.index() == 0) value = std::get<0>(std::move(r));
    } else {
      auto r = co_await (std::move(rival_task) || ch.receive());
      if (r.index() == 1) value = std::get<1>(std::move(r));
    }
    if (!value) continue;
    if (!*value) break;
    got.push_back(**value);
  }
  co_return got;
}

TEST(Select, EveryValueFromAnotherThreadIsReceivedExactlyOnce) {
  constexpr int kValues = 2000;
  Runtime rt;
  for (const auto& rival : rivals()) {
    for (bool receive_first : {true, false}) {
      if (rival.never_waits && !receive_first) continue;  // the receive would never win
      Channel<int> ch = Channel<int>::unbounded(rt.executor());
      std::thread producer([ch] {
        for (int i = 0; i < kValues; ++i) {
          ASSERT_TRUE(ch.try_send(i));
          if (i % 7 == 0) std::this_thread::yield();
        }
        ch.close();
      });
      auto got = run_sync(rt.executor(), receive_racing(ch, rival, receive_first));
      producer.join();
      std::vector<int> expected(kValues);
      for (int i = 0; i < kValues; ++i) expected[i] = i;
      EXPECT_EQ(got.size(), expected.size()) << rival.name << (receive_first ? ", receive first" : ", receive second");
      EXPECT_EQ(got, expected) << rival.name << (receive_first ? ", receive first" : ", receive second");
    }
  }
}

// Two channels fed from another thread, one select over both receives.
TEST(Select, TwoReceivesRacingEachOtherLoseNothing) {
  constexpr int kValues = 2000;
  Runtime rt;
  Channel<int> a = Channel<int>::unbounded(rt.executor());
  Channel<int> b = Channel<int>::unbounded(rt.executor());
  std::thread producer([a, b] {
    for (int i = 0; i < kValues; ++i) {
      ASSERT_TRUE((i % 2 ? b : a).try_send(i));
      if (i % 5 == 0) std::this_thread::yield();
    }
    a.close();
    b.close();
  });
  auto body = [](Channel<int> a, Channel<int> b) -> Task<std::vector<int>> {
    std::vector<int> got;
    bool a_done = false, b_done = false;
    while (!a_done || !b_done) {
      std::optional<int> v;
      if (a_done || b_done) {
        v = co_await (a_done ? b : a).receive();
        (a_done ? b_done : a_done) = !v;
      } else {
        auto r = co_await (a.receive() || b.receive());
        v = r.index() == 0 ? std::get<0>(std::move(r)) : std::get<1>(std::move(r));
        (r.index() == 0 ? a_done : b_done) = !v;
      }
      if (v) got.push_back(*v);
    }
    co_return got;
  };
  auto task = body(a, b);
  auto got = run_sync(rt.executor(), std::move(task));
  producer.join();
  std::sort(got.begin(), got.end());
  std::vector<int> expected(kValues);
  for (int i = 0; i < kValues; ++i) expected[i] = i;
  EXPECT_EQ(got, expected);
}

// A value queued before the select starts, the other side done at once: the
// value is either the select's answer or still in the channel.
TEST(Select, AQueuedValueSurvivesARivalThatIsDoneAtOnce) {
  Runtime rt;
  for (const auto& rival : rivals()) {
    for (bool receive_first : {true, false}) {
      Channel<int> ch(rt.executor(), 4);
      ASSERT_TRUE(ch.try_send(42));
      auto body = [](Channel<int> ch, const Rival& rival, bool receive_first) -> Task<std::optional<int>> {
        Interval interval(co_await asio::this_coro::executor, 1h);  // its first tick is at once
        auto rival_task = rival.make(interval);
        if (receive_first) {
          auto r = co_await (ch.receive() || std::move(rival_task));
          if (r.index() == 0) co_return std::get<0>(std::move(r));
        } else {
          auto r = co_await (std::move(rival_task) || ch.receive());
          if (r.index() == 1) co_return std::get<1>(std::move(r));
        }
        co_return std::nullopt;
      };
      auto task = body(ch, rival, receive_first);
      auto answer = run_sync(rt.executor(), std::move(task));
      const auto left = ch.try_receive();
      const auto where = rival.name + (receive_first ? ", receive first" : ", receive second");
      EXPECT_NE(answer.has_value(), left.has_value()) << where;
      EXPECT_EQ(answer.value_or(left.value_or(-1)), 42) << where;
    }
  }
}

// A task already cancelled, which has chosen to go on awaiting: its receive gives
// up at once instead of waiting for the next value.
TEST(Select, AReceiveStartedAfterItsCancellationGivesUpAtOnce) {
  Runtime rt;
  Channel<int> ch(rt.executor(), 4);
  auto strand = rt.executor();
  asio::cancellation_signal signal;
  auto body = [](Channel<int> ch) -> Task<std::optional<int>> {
    co_await asio::this_coro::throw_if_cancelled(false);
    try {
      co_await sleep_for(1h);
    } catch (const boost::system::system_error&) {
    }
    co_return co_await ch.receive();
  };
  auto task = body(ch);
  auto received = asio::co_spawn(strand, std::move(task), asio::bind_cancellation_slot(signal.slot(), asio::use_future));
  testing::settle(strand);
  asio::post(strand, [&] { signal.emit(asio::cancellation_type::terminal); });
  EXPECT_THROW(wait_ready(received), boost::system::system_error);
  ASSERT_TRUE(ch.try_send(7));
  EXPECT_EQ(ch.try_receive(), 7);  // nothing was claimed for the cancelled receive
}

}  // namespace
}  // namespace kavo::runtime
