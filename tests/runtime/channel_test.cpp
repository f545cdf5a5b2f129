#include "runtime/channel.hpp"

#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>
#include <future>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "runtime/runtime_test_support.hpp"
#include "runtime/sleep.hpp"
#include "runtime/spawn.hpp"

namespace kavo::runtime {
namespace {

using namespace std::chrono_literals;
using namespace boost::asio::experimental::awaitable_operators;
using testing::run_sync;
using testing::settle;
using testing::wait_ready;

class ChannelTest : public ::testing::Test {
protected:
  Runtime rt;
};

Task<void> send_all(Channel<int> ch, int from, int count) {
  for (int i = 0; i < count; ++i) co_await ch.send(from + i);
}

Task<std::vector<int>> receive_all(Channel<int> ch) {
  std::vector<int> out;
  for (;;) {
    auto v = co_await ch.receive();
    if (!v) break;
    out.push_back(*v);
  }
  co_return out;
}

Task<std::vector<int>> receive_n(Channel<int> ch, int n) {
  std::vector<int> out;
  for (int i = 0; i < n; ++i) {
    auto v = co_await ch.receive();
    out.push_back(v.value_or(-1));
  }
  co_return out;
}

std::vector<int> iota(int from, int count) {
  std::vector<int> v(count);
  for (int i = 0; i < count; ++i) v[i] = from + i;
  return v;
}

TEST_F(ChannelTest, ValuesArriveInOrderThroughASmallChannel) {
  Channel<int> ch(rt.executor(), 4);
  auto sender = spawn(rt.executor(), send_all(ch, 0, 500));
  EXPECT_EQ(run_sync(rt.executor(), receive_n(ch, 500)), iota(0, 500));
}

TEST_F(ChannelTest, TrySendAnswersFalseWhenFullOrClosed) {
  struct Case {
    std::size_t capacity;
    int attempts;
    int accepted;
  };
  const Case cases[] = {{0, 3, 1}, {1, 3, 1}, {3, 5, 3}, {Channel<int>::kUnbounded, 10000, 10000}};
  for (const auto& c : cases) {
    Channel<int> ch(rt.executor(), c.capacity);
    int accepted = 0;
    for (int i = 0; i < c.attempts; ++i) accepted += ch.try_send(i) ? 1 : 0;
    EXPECT_EQ(accepted, c.accepted) << "capacity " << c.capacity;
    EXPECT_EQ(ch.try_receive(), 0);
    EXPECT_TRUE(ch.try_send(99));  // room again
    ch.close();
    EXPECT_FALSE(ch.try_send(100));
  }
}

TEST_F(ChannelTest, TrySendOrReturnHandsBackWhatFindsNoRoomAndLeavesAWaitersRoomAlone) {
  Channel<std::string> ch(rt.executor(), 2);
  EXPECT_EQ(ch.try_send_or_return("a"), std::nullopt);
  EXPECT_EQ(ch.try_send_or_return("b"), std::nullopt);
  EXPECT_EQ(ch.try_send_or_return("full"), std::optional<std::string>("full"));
  // A waiting sender is promised the room a receive frees.
  auto strand = rt.executor();
  auto waiting = asio::co_spawn(strand, ch.send("c"), asio::use_future);
  settle(strand);
  EXPECT_EQ(ch.try_receive(), "a");
  EXPECT_EQ(ch.try_send_or_return("late"), std::optional<std::string>("late"));
  EXPECT_TRUE(wait_ready(waiting));
  EXPECT_EQ(ch.try_receive(), "b");
  EXPECT_EQ(ch.try_receive(), "c");
  ch.close();
  EXPECT_EQ(ch.try_send_or_return("closed"), std::optional<std::string>("closed"));
}

TEST_F(ChannelTest, WaitingSendResumesWhenRoomFrees) {
  Channel<int> ch(rt.executor(), 1);
  ASSERT_TRUE(ch.try_send(1));
  auto strand = rt.executor();
  auto sent = asio::co_spawn(strand, ch.send(2), asio::use_future);
  settle(strand);
  EXPECT_EQ(sent.wait_for(0s), std::future_status::timeout);  // full: still waiting
  EXPECT_EQ(ch.try_receive(), 1);
  EXPECT_TRUE(wait_ready(sent));
  EXPECT_EQ(ch.try_receive(), 2);
}

TEST_F(ChannelTest, WaitingSendersGoInArrivalOrder) {
  Channel<int> ch(rt.executor(), 1);
  ASSERT_TRUE(ch.try_send(0));
  auto strand = rt.executor();
  std::vector<std::future<bool>> sends;
  for (int i = 1; i <= 4; ++i) sends.push_back(asio::co_spawn(strand, ch.send(i), asio::use_future));
  settle(strand);
  EXPECT_EQ(run_sync(rt.executor(), receive_n(ch, 5)), iota(0, 5));
  for (auto& s : sends) EXPECT_TRUE(wait_ready(s));
}

TEST_F(ChannelTest, CloseWakesEveryWaiter) {
  Channel<int> empty(rt.executor(), 1), full(rt.executor(), 1);
  ASSERT_TRUE(full.try_send(0));
  auto strand = rt.executor();
  std::vector<std::future<std::optional<int>>> receivers;
  std::vector<std::future<bool>> senders;
  for (int i = 0; i < 3; ++i) {
    receivers.push_back(asio::co_spawn(strand, empty.receive(), asio::use_future));
    senders.push_back(asio::co_spawn(strand, full.send(i + 1), asio::use_future));
  }
  settle(strand);
  empty.close();
  full.close();
  for (auto& r : receivers) EXPECT_EQ(wait_ready(r), std::nullopt);
  for (auto& s : senders) EXPECT_FALSE(wait_ready(s));
  EXPECT_EQ(full.try_receive(), 0);  // queued before the close: still delivered
}

TEST_F(ChannelTest, ClosedChannelDrainsThenEnds) {
  Channel<int> ch(rt.executor(), 4);
  ASSERT_TRUE(ch.try_send(1));
  ASSERT_TRUE(ch.try_send(2));
  ch.close();
  ch.close();
  EXPECT_FALSE(run_sync(rt.executor(), ch.send(3)));
  EXPECT_EQ(run_sync(rt.executor(), receive_all(ch)), (std::vector<int>{1, 2}));
  EXPECT_TRUE(ch.is_closed());
}

TEST_F(ChannelTest, TrySendFromAForeignThread) {
  Channel<int> ch(rt.executor(), 8);
  std::thread producer([ch] {
    for (int i = 0; i < 2000; ++i)
      while (!ch.try_send(i)) std::this_thread::yield();
    ch.close();
  });
  auto got = run_sync(rt.executor(), receive_all(ch));
  producer.join();
  EXPECT_EQ(got, iota(0, 2000));
}

TEST_F(ChannelTest, ManyProducersManyConsumersKeepPerSenderOrder) {
  constexpr int kProducers = 4, kEach = 300, kConsumers = 3;
  Channel<int> ch(rt.executor(), 5);
  std::vector<JoinHandle<void>> producers;
  for (int p = 0; p < kProducers; ++p) producers.push_back(spawn(rt.executor(), send_all(ch, p * 1000, kEach)));
  std::vector<JoinHandle<std::vector<int>>> consumers;
  for (int c = 0; c < kConsumers; ++c) consumers.push_back(spawn(rt.executor(), receive_all(ch)));
  for (auto& p : producers) ASSERT_TRUE(run_sync(rt.executor(), p.join()).has_value());
  ch.close();

  std::vector<int> all;
  for (auto& c : consumers) {
    auto got = run_sync(rt.executor(), c.join());
    ASSERT_TRUE(got.has_value());
    std::map<int, int> last;  // producer -> last value seen by this consumer
    for (int v : *got) {
      auto [it, fresh] = last.try_emplace(v / 1000, v);
      if (!fresh) {
        EXPECT_LT(it->second, v);
        it->second = v;
      }
    }
    all.insert(all.end(), got->begin(), got->end());
  }
  std::sort(all.begin(), all.end());
  std::vector<int> expected;
  for (int p = 0; p < kProducers; ++p)
    for (int v : iota(p * 1000, kEach)) expected.push_back(v);
  EXPECT_EQ(all, expected);
}

Task<void> send_jittered(Channel<int> ch, int count) {
  std::minstd_rand rng(7);
  for (int i = 0; i < count; ++i) {
    if (rng() % 3 == 0) co_await sleep_for(std::chrono::milliseconds(rng() % 3));
    co_await ch.send(i);
  }
  ch.close();
}

Task<std::vector<int>> receive_with_timeouts(Channel<int> ch) {
  std::vector<int> out;
  for (;;) {
    auto r = co_await (ch.receive() || sleep_for(1ms));
    if (r.index() == 1) continue;  // timed out: try again
    auto v = std::get<0>(std::move(r));
    if (!v) break;
    out.push_back(*v);
  }
  co_return out;
}

TEST_F(ChannelTest, ReceiveThatLosesASelectTakesNothing) {
  Channel<int> ch(rt.executor(), 2);
  auto producer = spawn(rt.executor(), send_jittered(ch, 400));
  EXPECT_EQ(run_sync(rt.executor(), receive_with_timeouts(ch)), iota(0, 400));
}

Task<std::size_t> send_or_give_up(Channel<int> ch, int value) {
  auto r = co_await (ch.send(value) || sleep_for(20ms));
  co_return r.index();
}

TEST_F(ChannelTest, SendThatLosesASelectSendsNothing) {
  Channel<int> ch(rt.executor(), 1);
  ASSERT_TRUE(ch.try_send(1));
  EXPECT_EQ(run_sync(rt.executor(), send_or_give_up(ch, 2)), 1u);
  EXPECT_EQ(ch.try_receive(), 1);
  EXPECT_EQ(ch.try_receive(), std::nullopt);
  EXPECT_TRUE(ch.try_send(3));  // the room is not kept for the sender that gave up
}

TEST_F(ChannelTest, WaiterCancelledAfterItsWakeHandsItOn) {
  auto strand = rt.executor();
  asio::cancellation_signal signal;
  auto cancellable = [&] { return asio::bind_cancellation_slot(signal.slot(), asio::use_future); };

  // A value that woke the first receiver goes to the second one.
  Channel<int> items(rt.executor(), 4);
  auto first_receiver = asio::co_spawn(strand, items.receive(), cancellable());
  auto second_receiver = asio::co_spawn(strand, items.receive(), asio::use_future);
  settle(strand);
  asio::post(strand, [&] {  // on the waiters' strand: woken, then cancelled before resuming
    EXPECT_TRUE(items.try_send(5));
    signal.emit(asio::cancellation_type::terminal);
  });
  EXPECT_THROW(wait_ready(first_receiver), boost::system::system_error);
  EXPECT_EQ(wait_ready(second_receiver), 5);

  // Room that woke the first sender goes to the second one.
  Channel<int> room(rt.executor(), 1);
  ASSERT_TRUE(room.try_send(0));
  auto first_sender = asio::co_spawn(strand, room.send(1), cancellable());
  auto second_sender = asio::co_spawn(strand, room.send(2), asio::use_future);
  settle(strand);
  asio::post(strand, [&] {
    EXPECT_EQ(room.try_receive(), 0);
    signal.emit(asio::cancellation_type::terminal);
  });
  EXPECT_THROW(wait_ready(first_sender), boost::system::system_error);
  EXPECT_TRUE(wait_ready(second_sender));
  EXPECT_EQ(room.try_receive(), 2);
  EXPECT_EQ(room.try_receive(), std::nullopt);
}

}  // namespace
}  // namespace kavo::runtime
