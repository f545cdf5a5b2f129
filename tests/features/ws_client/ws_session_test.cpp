/*
 * Tests the life of a session after set-up: decoding of inbound messages, the reconnect loop with
 * its back-off, the outbound queue, closing, and the size limit. Most tests connect to a local
 * server, break or clear the session, and read the outcome from the frames received, the events
 * sent and the log lines captured. Callers put frames in a bounded queue and the loop writes them,
 * so frames wait there through an outage. A request for credentials is used as the sign that the
 * loop has noticed a lost connection; tests wait for it before they go on.
 */
#include "features/ws_client/ws_session.hpp"

#include <gtest/gtest.h>

#include "features/ws_client/commands.hpp"
#include "ws_test_server.hpp"
#include "ws_test_support.hpp"

namespace kavo::ws_client {
namespace {

using namespace std::chrono_literals;
using kavo::test::eventually;
using test::block_on;
using test::ClientFixture;
using test::DiagCapture;
using test::Pending;
using test::ReceivedFrame;
using test::WsTestServer;

std::string bytes(std::initializer_list<int> list) {
  std::string out;
  for (int b : list) out.push_back(static_cast<char>(b));
  return out;
}

// Builds a binary message of total_size bytes including the four-byte type, high byte first: type
// 2 with size 5 gives 0, 0, 0, 2, 'a'. A size below 4 would cut off the type.
std::string frame_of_type(std::uint32_t type, std::size_t total_size) {
  std::string f = bytes({static_cast<int>(type >> 24), static_cast<int>((type >> 16) & 0xFF),
                         static_cast<int>((type >> 8) & 0xFF), static_cast<int>(type & 0xFF)});
  f.resize(total_size, 'a');
  return f;
}

struct DecodeCase {
  std::string name;
  WsMessage message;
  WsInbound expected;
};

bool same(const WsInbound& a, const WsInbound& b) {
  // Once the alternatives are known to be equal, the std::get calls below cannot throw.
  if (a.message.index() != b.message.index()) return false;
  if (auto* j = std::get_if<WsInbound::Json>(&a.message)) return j->value == std::get<WsInbound::Json>(b.message).value;
  if (auto* x = std::get_if<WsInbound::Binary>(&a.message)) {
    const auto& y = std::get<WsInbound::Binary>(b.message);
    return x->frame_type == y.frame_type && x->payload == y.payload;
  }
  // What is left is the short binary, which carries no data, so having the same alternative is
  // enough.
  return true;
}

TEST(WsSessionDecoding, TextBecomesJsonAndBinarySplitsIntoTypeAndPayload) {
  // Text that is not JSON as a whole becomes a JSON string: "{} x" stays as it is although it
  // starts with an object, while " 42 " is the number 42. Four bytes are the shortest binary with
  // a type; they give an empty payload, and three bytes count as short.
  const std::vector<DecodeCase> cases = {
      {"object", {true, R"({"b": 1, "a": [true, null]})"}, {WsInbound::Json{util::Json::parse(R"({"b":1,"a":[true,null]})")}}},
      {"plain words", {true, "ready"}, {WsInbound::Json{util::Json("ready")}}},
      {"number", {true, " 42 "}, {WsInbound::Json{util::Json(42)}}},
      {"empty text", {true, ""}, {WsInbound::Json{util::Json("")}}},
      {"text after JSON", {true, "{} x"}, {WsInbound::Json{util::Json("{} x")}}},
      {"repeated key: the last wins", {true, R"({"a":1,"a":2})"}, {WsInbound::Json{util::Json::parse(R"({"a":2})")}}},
      {"3 bytes", {false, bytes({0, 0, 0})}, {WsInbound::ShortBinary{}}},
      {"empty binary", {false, ""}, {WsInbound::ShortBinary{}}},
      {"type only", {false, bytes({0, 0, 0, 2})}, {WsInbound::Binary{2, {}}}},
      {"answer audio", {false, bytes({0, 0, 0, 2, 0xFF, 0x7F, 0x00})}, {WsInbound::Binary{2, {0xFF, 0x7F, 0x00}}}},
      {"big-endian type", {false, bytes({0x01, 0x02, 0x03, 0x04, 9})}, {WsInbound::Binary{0x01020304, {9}}}},
      {"text frame of binary-looking bytes", {true, bytes({0, 0, 0, 2})}, {WsInbound::Json{util::Json(bytes({0, 0, 0, 2}))}}},
  };
  for (const auto& c : cases) EXPECT_TRUE(same(decode_ws_message(c.message), c.expected)) << c.name;
}

TEST(WsSessionBackOff, DoublesUpToTheCap) {
  std::vector<long> seen;
  auto d = 1000ms;
  for (int i = 0; i < 8; ++i) {
    // The delay is recorded before it is doubled, so the list starts with the initial value. After
    // 16000 the double would be 32000, which the cap cuts to 30000.
    seen.push_back(static_cast<long>(d.count()));
    d = next_reconnect_delay(d, 30000ms);
  }
  EXPECT_EQ(seen, (std::vector<long>{1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000}));
}

using WsSession = ClientFixture;

// Keeps the texts of one session in order of arrival. Sessions are numbered from 0, so 1 is the
// first reconnect.
std::vector<std::string> texts(const std::vector<ReceivedFrame>& frames, int session) {
  std::vector<std::string> out;
  for (const auto& f : frames)
    if (f.session == session && f.kind == ReceivedFrame::Kind::Text) out.push_back(f.data);
  return out;
}

TEST_F(WsSession, FailedReconnectsDoubleTheirDelayLogTheirClassAndASuccessResetsIt) {
  WsTestServer server;
  set_url(server.url());
  ASSERT_TRUE(connect());
  DiagCapture diag;
  const std::string failed = "[WsClient] reconnect failed (";
  // The refusal is set before the connections are dropped; otherwise the first reconnect could
  // succeed and no delay would grow.
  server.refuse_upgrades(401);
  server.drop_connections();
  // The request before the seventh attempt comes after the sixth has failed.
  ASSERT_TRUE(eventually([&] { return count("kavo://ws-credentials-needed") >= 7; }));
  auto lines = diag.lines_starting(failed);
  ASSERT_GE(lines.size(), 6u);
  lines.resize(6);
  // The delay doubles from 20 ms and stays at the cap of 160 ms from the fourth failure on.
  EXPECT_EQ(lines, (std::vector<std::string>{failed + "20ms): http_401", failed + "40ms): http_401",
                                             failed + "80ms): http_401", failed + "160ms): http_401",
                                             failed + "160ms): http_401", failed + "160ms): http_401"}));

  server.accept_upgrades();
  ASSERT_TRUE(eventually([&] { return server.open_sessions() == 1; }));
  // The number of lines so far is also the index of the next one, which is how the first failure
  // after the success is found below.
  const auto before = diag.lines_starting(failed).size();
  server.refuse_upgrades(403);
  server.drop_connections();
  ASSERT_TRUE(eventually([&] { return diag.lines_starting(failed).size() > before; }));
  // The delay is back at 20 ms because a connection was made in between. The class differs as
  // well: 401 has a class of its own, while 403 is logged as plain "http".
  EXPECT_EQ(diag.lines_starting(failed)[before], failed + "20ms): http");

  // The order counts: the first entry stops the server, and the second starts it again so that the
  // TLS attempt reaches a listener that does not speak TLS.
  const struct {
    std::function<void()> cause;
    std::string suffix;
  } classes[] = {
      {[&] { server.stop(); }, "ms): io"},
      {[&] {
         server.start();
         server.accept_upgrades();
         set_url(server.url().replace(0, 2, "wss"));  // a TLS attempt on a plain server
       },
       "ms): other"},
  };
  for (const auto& c : classes) {
    c.cause();
    ASSERT_TRUE(eventually([&] {
      const auto l = diag.lines_starting(failed);
      // Attempts with the previous cause may still add lines after the change, so the test waits
      // until the newest line has the new class.
      return !l.empty() && l.back().ends_with(c.suffix);
    })) << c.suffix;
  }
  // Nothing but failures is written while the loop runs.
  for (const auto& l : diag.lines()) EXPECT_TRUE(l.starts_with(failed)) << l;
}

TEST_F(WsSession, FramesQueuedDuringAnOutageGoOutFirstOnTheNextConnection) {
  WsTestServer server;
  set_url(server.url());
  ASSERT_TRUE(connect());
  ASSERT_TRUE(block_on(rt, ws_send_text(app, store, slot(), "live")));
  ASSERT_TRUE(eventually([&] { return server.frames().size() == 1; }));
  server.stop();
  // The request shows that the loop has seen the loss. Frames sent earlier could be written to the
  // dying connection instead of staying in the queue.
  ASSERT_TRUE(eventually([&] { return count("kavo://ws-credentials-needed") >= 1; }));
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(block_on(rt, ws_send_text(app, store, slot(), "queued-" + std::to_string(i))));
  server.start();
  set_url(server.url());  // wakes the loop if it is waiting for credentials
  ASSERT_TRUE(eventually([&] { return server.open_sessions() == 1; }));
  ASSERT_TRUE(block_on(rt, ws_send_text(app, store, slot(), "after")));
  // One live frame, ten queued ones and the one sent after the reconnect make twelve.
  ASSERT_TRUE(eventually([&] { return server.frames().size() == 12; }));
  std::vector<std::string> expected;
  for (int i = 0; i < 10; ++i) expected.push_back("queued-" + std::to_string(i));
  expected.push_back("after");
  EXPECT_EQ(texts(server.frames(), 1), expected);
  EXPECT_EQ(texts(server.frames(), 0), std::vector<std::string>{"live"});
}

TEST_F(WsSession, ClearingALiveSessionWritesTheQueuedFramesThenACloseAndEndsTheLoop) {
  WsTestServer server;
  set_url(server.url());
  auto client = connect();
  ASSERT_TRUE(client);
  DiagCapture diag;
  for (int i = 0; i < 20; ++i) {
    WsOutbound frame{WsOutbound::Text{"f" + std::to_string(i)}};
    // These go straight to the client, past the slot. Twenty fit in the queue of 64 even if the
    // loop has not taken one out yet, so the clear can find frames still waiting.
    ASSERT_TRUE(block_on(rt, client->send(std::move(frame))));
  }
  EXPECT_EQ(block_on(rt, clear_ws_session(store, slot())), CommandResult(util::Json(nullptr)));
  EXPECT_FALSE(pipeline->ws_slot.client.has_value());
  ASSERT_TRUE(eventually([&] { return client->inbound->receiver.is_closed() && client->outbound.is_closed(); }));
  // The twenty texts and the Close frame behind them.
  ASSERT_TRUE(eventually([&] { return server.frames().size() == 21; }));
  const auto frames = server.frames();
  ASSERT_EQ(frames.size(), 21u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(frames[i], (ReceivedFrame{0, ReceivedFrame::Kind::Text, "f" + std::to_string(i)}));
  EXPECT_EQ(frames.back().kind, ReceivedFrame::Kind::Close);
  // A single line, and a different one from that of a session cleared while it is disconnected:
  // here the loop ends because the client was closed.
  EXPECT_EQ(diag.lines(), std::vector<std::string>{"[WsClient] client closed — reconnect loop exiting"});
  // Still the first connection, so closing was not taken for an outage that needs a reconnect.
  EXPECT_EQ(server.connections(), 1);
  EXPECT_EQ(count("kavo://ws-credentials-needed"), 0u);
}

// Frames sent back to back leave the client in batches; the server's pings, answered in
// between, cut none of them, and a Close queued behind them goes out after the last one.
TEST_F(WsSession, FramesSentBackToBackArriveWholeAndInOrderAmidPingsAndBeforeTheClose) {
  WsTestServer server;
  set_url(server.url());
  auto client = connect();
  ASSERT_TRUE(client);
  constexpr int kFrames = 3000;
  // The client is taken by value, so the coroutine holds its own copy across its suspensions.
  auto burst = [](WsClient c) -> runtime::Task<bool> {
    for (int i = 0; i < kFrames; ++i) {
      std::vector<std::uint8_t> bytes{0, 0, 0, 1};
      // Byte k of frame i is (i + k) mod 256, so neighbouring frames differ in every byte, and
      // bytes that were lost, shifted or taken from the next frame show up.
      for (int k = 0; k < 320; ++k) bytes.push_back(static_cast<std::uint8_t>(i + k));
      if (i % 500 == 0) {
        WsOutbound text{WsOutbound::Text{"mark " + std::to_string(i)}};
        if (!co_await c.send(std::move(text))) co_return false;
      }
      WsOutbound frame{WsOutbound::Binary{std::move(bytes)}};
      if (!co_await c.send(std::move(frame))) co_return false;
    }
    // The Close goes through the same queue as the frames, so it must arrive last although it is
    // requested right after the final send.
    co_await close_ws_client(c);
    co_return true;
  };
  Pending<bool> sending(rt, burst(*client));
  // The pings run while the burst is being sent and stop early if it finishes, so that they fall
  // between its frames.
  for (int i = 0; i < 20 && !sending.ready(); ++i) ASSERT_TRUE(server.send_ping());
  ASSERT_TRUE(sending.get());
  ASSERT_TRUE(eventually([&] { return !server.frames().empty() && server.frames().back().kind == ReceivedFrame::Kind::Close; }));
  const auto frames = server.frames();
  // 3000 binary frames, 6 marks (at 0, 500 and so on up to 2500) and the Close give 3007.
  ASSERT_EQ(frames.size(), static_cast<std::size_t>(kFrames + kFrames / 500 + 1));
  int next = 0;
  for (std::size_t at = 0; at + 1 < frames.size(); ++at) {
    const auto& f = frames[at];
    EXPECT_EQ(f.session, 0);
    if (f.kind == ReceivedFrame::Kind::Text) {
      // A mark is sent just before the binary frame with the same number, so next is compared here
      // but not advanced.
      EXPECT_EQ(f.data, "mark " + std::to_string(next));
      continue;
    }
    ASSERT_EQ(f.kind, ReceivedFrame::Kind::Binary) << at;
    // Four bytes of type and 320 of pattern.
    ASSERT_EQ(f.data.size(), 324u) << at;
    EXPECT_EQ(f.data.substr(0, 4), bytes({0, 0, 0, 1}));
    bool intact = true;
    for (int k = 0; k < 320; ++k) intact = intact && static_cast<std::uint8_t>(f.data[4 + k]) == static_cast<std::uint8_t>(next + k);
    EXPECT_TRUE(intact) << "frame " << next;
    ++next;
  }
  EXPECT_EQ(next, kFrames);
}

// Frames held back for one system call are framed by the client itself: every length form
// of the header (7-bit, 16-bit), at their edges, for text and binary, must reach the server
// intact and in order, also when one no longer fits beside those held before it.
TEST_F(WsSession, HeldFramesOfEveryHeaderLengthArriveIntact) {
  WsTestServer server;
  set_url(server.url());
  auto client = connect();
  ASSERT_TRUE(client);
  // The edges are 125 and 126, where the length moves to 16 bits, and 65535 and 65536, where it
  // moves to 64 bits. The empty frame and the 3 bytes after a large frame check that a header is
  // found right behind whatever came before.
  const std::vector<std::size_t> sizes = {0, 1, 7, 8, 9, 125, 126, 127, 1000, 65535, 65536, 30000, 40000, 3};
  auto payload = [](std::size_t size, std::size_t seed) {
    std::string s(size, 'x');
    // The seed is the position in the list, so frames of similar size have different contents and
    // cannot be mistaken for each other.
    for (std::size_t k = 0; k < size; ++k) s[k] = static_cast<char>('a' + (k * 7 + seed) % 26);
    return s;
  };
  std::vector<ReceivedFrame> expected;
  for (int round = 0; round < 3; ++round)
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      // The parity shifts by one each round, so every size is sent both as text and as binary
      // within the first two rounds.
      const bool text = (i + static_cast<std::size_t>(round)) % 2 == 0;
      expected.push_back({0, text ? ReceivedFrame::Kind::Text : ReceivedFrame::Kind::Binary, payload(sizes[i], i)});
    }
  auto burst = [](WsClient c, std::vector<ReceivedFrame> frames) -> runtime::Task<bool> {
    for (auto& f : frames) {
      WsOutbound message;
      if (f.kind == ReceivedFrame::Kind::Text) message.message = WsOutbound::Text{f.data};
      else message.message = WsOutbound::Binary{std::vector<std::uint8_t>(f.data.begin(), f.data.end())};
      if (!co_await c.send(std::move(message))) co_return false;
    }
    co_await close_ws_client(c);
    co_return true;
  };
  ASSERT_TRUE(block_on(rt, burst(*client, expected)));
  ASSERT_TRUE(eventually([&] { return !server.frames().empty() && server.frames().back().kind == ReceivedFrame::Kind::Close; }));
  auto frames = server.frames();
  // The Close is last, as the wait above made sure; without it both lists line up index by index.
  frames.pop_back();
  ASSERT_EQ(frames.size(), expected.size());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].kind, expected[i].kind) << i;
    // EXPECT_TRUE on the comparison keeps payloads of up to 64 KiB out of the failure output; the
    // index and size are enough to find the case.
    EXPECT_TRUE(frames[i].data == expected[i].data) << "frame " << i << " of " << expected[i].data.size() << " bytes";
  }
}

TEST_F(WsSession, TheUiHearsWhenTheBackendCannotBeReachedAndWhenItIsBack) {
  auto statuses = [&] {
    std::vector<std::string> out;
    for (const auto& e : app.events_named("kavo://ws-status")) out.push_back(e.payload.get<std::string>());
    return out;
  };
  EXPECT_FALSE(connect());  // no URL stored: nothing to reach yet
  EXPECT_TRUE(statuses().empty());
  WsTestServer server;
  server.stop();
  set_url(server.url());
  EXPECT_FALSE(connect());
  EXPECT_FALSE(connect());
  // Two failed set-ups produce one event, as the second changes nothing for the UI.
  EXPECT_EQ(statuses(), std::vector<std::string>{"disconnected"});
  server.start();
  ASSERT_TRUE(connect());
  EXPECT_EQ(statuses(), (std::vector<std::string>{"disconnected", "connected"}));
  server.drop_connections();
  // The drop adds a pair, "disconnected" and then "connected", the second coming from the loop's
  // own reconnect and not from a call.
  ASSERT_TRUE(eventually([&] { return statuses().size() == 4; }));
  EXPECT_EQ(statuses(), (std::vector<std::string>{"disconnected", "connected", "disconnected", "connected"}));
  // A close of our own is no outage.
  EXPECT_EQ(block_on(rt, clear_ws_session(store, slot())), CommandResult(util::Json(nullptr)));
  // The size is compared after the server has seen the session end, so that an event caused by the
  // close has had a chance to appear.
  ASSERT_TRUE(eventually([&] { return server.open_sessions() == 0; }));
  EXPECT_EQ(statuses().size(), 4u);
}

// Audio of a turn bound to an ended session is dropped on the next one; what was queued
// around it still goes out at once, none of it left waiting in the connection's buffer.
TEST_F(WsSession, AudioOfAnEndedSessionsTurnIsDroppedAndTheFramesAroundItStillLeave) {
  WsTestServer server;
  set_url(server.url());
  auto client = connect();
  ASSERT_TRUE(client);
  // The turn is tied to the session that is open at this moment.
  auto old_turn = std::make_shared<WsTurnAudio>(client->sessions);
  server.stop();
  // Waiting here fixes what the next turn belongs to: created before the client noticed the loss,
  // it would be tied to the old session too and its audio would be dropped.
  ASSERT_TRUE(eventually([&] { return old_turn->cut_off(); }));
  auto next_turn = std::make_shared<WsTurnAudio>(client->sessions);
  auto queue = [&](WsOutbound m) { ASSERT_TRUE(block_on(rt, client->send(std::move(m)))); };
  queue({WsOutbound::Text{"before"}});
  queue({WsOutbound::Binary{{0, 0, 0, 1, 7}, old_turn}});
  queue({WsOutbound::Binary{{0, 0, 0, 1, 8}, next_turn}});
  // The last frame in the queue is one to be dropped. The frames before it must not be held back
  // for a later write that would not come.
  queue({WsOutbound::Binary{{0, 0, 0, 1, 9}, old_turn}});
  server.start();
  set_url(server.url());
  // Of the four queued frames, those ending in 7 and 9 belong to the old turn; the text and the
  // frame ending in 8 remain.
  ASSERT_TRUE(eventually([&] { return server.frames().size() == 2; }));
  const auto frames = server.frames();
  EXPECT_EQ(frames[0], (ReceivedFrame{1, ReceivedFrame::Kind::Text, "before"}));
  EXPECT_EQ(frames[1], (ReceivedFrame{1, ReceivedFrame::Kind::Binary, bytes({0, 0, 0, 1, 8})}));
  // Dropping audio marks its turn, so whoever holds the turn can tell that part of it did not go
  // out. The turn whose audio was sent stays unmarked.
  EXPECT_TRUE(old_turn->lost.load());
  EXPECT_FALSE(next_turn->lost.load());
}

TEST_F(WsSession, ClearingDuringTheReconnectWaitEndsTheLoopAtOnceWithoutWritingTheClose) {
  WsTestServer server;
  auto timings = test::fast_timings();
  timings.credential_wait = 60s;  // only the clear can end it in time
  auto waiting_slot = std::make_shared<WsConnectionSlot>(timings);
  set_url(server.url());
  auto client = block_on(rt, ws_client::ws_ensure_connected(app, store, waiting_slot));
  ASSERT_TRUE(client);
  DiagCapture diag;
  server.drop_connections();
  // Once the request is out the loop sits in its 60 s wait, which is the state the clear has to
  // interrupt.
  ASSERT_TRUE(eventually([&] { return count("kavo://ws-credentials-needed") == 1; }));
  EXPECT_EQ(block_on(rt, clear_ws_session(store, waiting_slot)), CommandResult(util::Json(nullptr)));
  ASSERT_TRUE(eventually([&] { return client->outbound.is_closed(); }));
  EXPECT_EQ(diag.lines(), std::vector<std::string>{"[WsClient] credentials cleared — reconnect loop exiting"});
  EXPECT_EQ(server.connections(), 1);
  // There is no open connection during the wait, so the Close that the clear requests has nowhere
  // to go and must not turn up on a later one.
  for (const auto& f : server.frames()) EXPECT_NE(f.kind, ReceivedFrame::Kind::Close);
}

TEST_F(WsSession, ANewUrlDuringTheReconnectWaitIsUsedAtOnce) {
  WsTestServer old_server;
  WsTestServer new_server;
  auto timings = test::fast_timings();
  timings.credential_wait = 60s;
  auto waiting_slot = std::make_shared<WsConnectionSlot>(timings);
  set_url(old_server.url());
  ASSERT_TRUE(block_on(rt, ws_client::ws_ensure_connected(app, store, waiting_slot)));
  // Stopping the old server makes sure that a connection can come from the new URL alone.
  old_server.stop();
  ASSERT_TRUE(eventually([&] { return count("kavo://ws-credentials-needed") == 1; }));
  EXPECT_EQ(block_on(rt, set_ws_url(new_server.url("/fresh"), "s2", 2, store, waiting_slot)),
            CommandResult(util::Json(nullptr)));
  ASSERT_TRUE(eventually([&] { return new_server.open_sessions() == 1; }));
  EXPECT_EQ(new_server.requests().front().target, "/fresh");
  ASSERT_TRUE(block_on(rt, ws_send_text(app, store, waiting_slot, "on the new url")));
  ASSERT_TRUE(eventually([&] { return new_server.frames().size() == 1; }));
  // The new URL ended the first wait and its attempt succeeded, so there was no second round of
  // asking.
  EXPECT_EQ(count("kavo://ws-credentials-needed"), 1u);
}

// Fresh credentials the page fetched once the backend answered again end the back-off at
// once, with no further request for them.
TEST_F(WsSession, NewCredentialsDuringTheBackOffEndItAtOnce) {
  WsTestServer server;
  auto timings = test::fast_timings();
  // With a back-off of a minute, a reconnect that happens in test time can have come from the new
  // credentials alone.
  timings.reconnect_delay = 60s;
  timings.max_reconnect_delay = 60s;
  auto waiting_slot = std::make_shared<WsConnectionSlot>(timings);
  set_url(server.url("/first"));
  ASSERT_TRUE(block_on(rt, ws_client::ws_ensure_connected(app, store, waiting_slot)));
  server.drop_connections();
  // The session must be seen to end first; otherwise the check for one open session further down
  // could be met by the old one.
  ASSERT_TRUE(eventually([&] { return server.open_sessions() == 0; }));
  EXPECT_EQ(block_on(rt, set_ws_url(server.url("/again"), "s2", 2, store, waiting_slot)),
            CommandResult(util::Json(nullptr)));
  ASSERT_TRUE(eventually([&] { return server.open_sessions() == 1; }));
  EXPECT_EQ(server.requests().back().target, "/again");
  // Credentials are asked for after the back-off has passed, and this one was cut short before
  // that point.
  EXPECT_EQ(count("kavo://ws-credentials-needed"), 0u);
  (void)block_on(rt, clear_ws_session(store, waiting_slot));
}

TEST_F(WsSession, AFullQueueHoldsTheSenderUntilTheLoopEndsThenTheSendFails) {
  WsTestServer server;
  set_url(server.url());
  ASSERT_TRUE(connect());
  server.stop();
  ASSERT_TRUE(eventually([&] { return count("kavo://ws-credentials-needed") >= 1; }));
  // Exactly the capacity of the queue: with the server down nothing is taken out, so these 64
  // sends return at once and the next one has to wait.
  for (int i = 0; i < 64; ++i) ASSERT_TRUE(block_on(rt, ws_send_text(app, store, slot(), "q" + std::to_string(i))));
  Pending<std::expected<void, std::string>> blocked(rt, ws_send_text(app, store, slot(), "one too many"));
  // Another attempt fails meanwhile, and the sender still waits.
  const auto asked = count("kavo://ws-credentials-needed");
  // A new request means that the loop has gone through another failed attempt. That attempt must
  // neither take frames from the queue nor release the sender.
  ASSERT_TRUE(eventually([&] { return count("kavo://ws-credentials-needed") > asked; }));
  EXPECT_FALSE(blocked.ready());
  // With the store empty the loop ends and closes the queue. The waiting sender must then get an
  // error, as no one would make room for it any more.
  store->clear();
  auto result = blocked.get(10s);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "ws error: send failed: channel closed");
}

// The server goes away and comes back many times; frames sent while it is up arrive once,
// frames queued while it is down arrive first on the next connection, all in order.
TEST_F(WsSession, AServerKilledAndRestartedManyTimesLosesAndRepeatsNothingItCouldHaveReceived) {
  WsTestServer server;
  set_url(server.url());
  ASSERT_TRUE(connect());
  std::vector<std::string> sent;
  auto send = [&](std::string text) {
    // The text is recorded before it is moved into the send, and this list is the order the server
    // has to reproduce.
    sent.push_back(text);
    ASSERT_TRUE(block_on(rt, ws_send_text(app, store, slot(), std::move(text))));
  };
  constexpr int kRounds = 15;
  for (int round = 0; round < kRounds; ++round) {
    for (int i = 0; i < 5; ++i) send("up-" + std::to_string(round) + "-" + std::to_string(i));
    // Frames still on their way when the connection is cut may be lost, so the cut waits until the
    // server has them. This is what limits the promise to frames it could have received.
    ASSERT_TRUE(eventually([&] { return server.frames().size() == sent.size(); })) << "round " << round;
    ASSERT_TRUE(server.send_text(R"({"round":)" + std::to_string(round) + "}"));
    ASSERT_TRUE(eventually([&] { return relayed().size() == static_cast<std::size_t>(round) + 1; }));
    const auto asked = count("kavo://ws-credentials-needed");
    // Even rounds stop the server, which makes reconnects fail; odd rounds cut the connections
    // while it goes on listening, so the loop can be back at once.
    const bool stopped = round % 2 == 0;
    if (stopped) {
      server.stop();
    } else {
      server.drop_connections();  // still listening: the loop may be back before the frames below
    }
    // Until the loop has noticed the cut, a frame could still be written to the old connection and
    // disappear with it.
    ASSERT_TRUE(eventually([&] { return count("kavo://ws-credentials-needed") > asked; })) << "round " << round;
    for (int i = 0; i < 3; ++i) send("down-" + std::to_string(round) + "-" + std::to_string(i));
    if (stopped) server.start();
    set_url(server.url());
    // One session from the first connect and one more per round: after round 0 there are two, with
    // the newest at index 1.
    ASSERT_TRUE(eventually([&] { return server.sessions() == round + 2 && server.frames().size() == sent.size(); }))
        << "round " << round;
    const auto now = texts(server.frames(), round + 1);
    // Just the three frames sent during the outage; the next round has not sent anything yet.
    ASSERT_EQ(now.size(), 3u);
    EXPECT_EQ(now.front(), "down-" + std::to_string(round) + "-0");
  }
  std::vector<std::string> received;
  for (const auto& f : server.frames()) {
    ASSERT_EQ(f.kind, ReceivedFrame::Kind::Text);
    received.push_back(f.data);
  }
  // Equality of the complete lists rules out loss, repetition and reordering in one check.
  EXPECT_EQ(received, sent);
  std::vector<std::string> rounds;
  for (int round = 0; round < kRounds; ++round)
    rounds.push_back(R"(kavo://ws-control {"round":)" + std::to_string(round) + "}");
  ASSERT_TRUE(eventually([&] { return relayed().size() == rounds.size(); }));
  EXPECT_EQ(relayed(), rounds);
}

TEST_F(WsSession, AMessageOverTheLimitEndsTheSessionWithALineAndTheClientReconnects) {
  WsTestServer server;
  set_url(server.url());
  ASSERT_TRUE(connect());
  DiagCapture diag;
  constexpr std::size_t kLimit = kMaxMessageBytes;
  // Four quarters add up to the limit only if it is divisible by four, which the cases in several
  // frames depend on.
  constexpr std::size_t kQuarter = kLimit / 4;
  struct Case {
    std::string name;
    std::vector<std::string> frames;
    bool ends_session;
  };
  // Messages within the limit use type 3, which the relay drops, so megabytes of filler do not
  // reach the events. The oversized binary frames of type 2 would be relayed as audio if they were
  // let through.
  const std::vector<Case> cases = {
      {"one frame of exactly the limit", {frame_of_type(3, kLimit)}, false},
      {"the limit in four frames", {frame_of_type(3, kQuarter), std::string(kQuarter, 'b'), std::string(kQuarter, 'c'),
                                    std::string(kQuarter, 'd')},
       false},
      {"one frame of the limit and a byte", {frame_of_type(2, kLimit + 1)}, true},
      {"a text of the limit and a byte", {std::string(kLimit + 1, 'x')}, true},
      {"the limit and a byte in five frames",
       {frame_of_type(3, kQuarter), std::string(kQuarter, 'b'), std::string(kQuarter, 'c'), std::string(kQuarter, 'd'),
        "e"},
       true},
      {"a 15 MiB answer-audio frame", {frame_of_type(2, 15u << 20)}, true},
  };
  const std::string line = "[WsClient] inbound message over " + std::to_string(kLimit) + " bytes — session ended";
  // Counts the sessions ended so far, which is also the index of the current one.
  int session = 0;
  for (const auto& c : cases) {
    // The name decides how a case is sent: one that starts with "a text" goes out as text, so
    // renaming it would change the test. Results of these sends are ignored, because the client
    // may hang up part-way through a message.
    if (c.name.starts_with("a text")) {
      (void)server.send_text(c.frames.front());
    } else if (c.frames.size() == 1) {
      (void)server.send_binary(c.frames.front());
    } else {
      (void)server.send_fragmented(false, c.frames);
    }
    if (c.ends_session) {
      ++session;
      // Both counts are needed: the total shows that a new session was made, and the open one that
      // the marker below has a connection to travel on.
      ASSERT_TRUE(eventually([&] { return server.sessions() == session + 1 && server.open_sessions() == 1; }))
          << c.name;
    }
    const std::string marker = "after " + c.name;
    ASSERT_TRUE(server.send_text(marker)) << c.name;
    // The marker proves that the current session still relays, and that the large message before
    // it has been dealt with. It is not JSON, so it arrives as a quoted string.
    ASSERT_TRUE(eventually([&] {
      auto r = relayed();
      return !r.empty() && r.back() == "kavo://ws-control \"" + marker + "\"";
    })) << c.name;
    EXPECT_EQ(server.sessions(), session + 1) << c.name;
    // One line per ended session and none for a message within the limit.
    EXPECT_EQ(diag.lines_starting("[WsClient] inbound").size(), static_cast<std::size_t>(session)) << c.name;
  }
  for (const auto& l : diag.lines_starting("[WsClient] inbound")) EXPECT_EQ(l, line);
  // Nothing of a refused message reached the UI.
  for (const auto& r : relayed()) EXPECT_LT(r.size(), kLimit) << r.substr(0, 40);
}

}  // namespace
}  // namespace kavo::ws_client
