/*
 * Follows backend messages to the windows: the server sends frames, the client's loop queues them,
 * and a forwarder turns them into app events that the tests read back as "event payload" strings.
 * Text ends up as a control event and audio of type 2 as base64, while other binary frames are
 * dropped. Two tests go beyond that path, one calling the emit step directly and one watching the
 * forwarder end.
 */
#include "features/ws_client/ws_inbound_relay.hpp"

#include <gtest/gtest.h>

#include "features/ws_client/commands.hpp"
#include "ws_test_server.hpp"
#include "ws_test_support.hpp"

namespace kavo::ws_client {
namespace {

using kavo::test::eventually;
using test::block_on;
using test::ClientFixture;
using test::WsTestServer;

std::string bytes(std::initializer_list<int> list) {
  std::string out;
  for (int b : list) out.push_back(static_cast<char>(b));
  return out;
}

using WsInboundRelay = ClientFixture;

// What the server sends, in order, and what reaches the windows.
TEST_F(WsInboundRelay, EachBackendFrameBecomesItsEventInOrder) {
  WsTestServer server;
  set_url(server.url());
  ASSERT_TRUE(connect());
  struct Case {
    std::string name;
    bool text;
    std::string frame;
    // Empty when the frame must not reach the windows.
    std::optional<std::string> relayed;  // "event payload"
  };
  // A binary frame starts with a four-byte type, high byte first. {0, 0, 0, 2, 0, 1, 2} is type 2
  // with payload 0, 1, 2, which is "AAEC" in base64; {0, 0, 1, 2, 5} is type 258 and is dropped.
  const std::vector<Case> cases = {
      {"object, keys out of order", true, R"({"type": "tts.start", "b": 2, "a": {"z": 1, "y": [3, {"d": 0, "c": 1}]}})",
       R"(kavo://ws-control {"a":{"y":[3,{"c":1,"d":0}],"z":1},"b":2,"type":"tts.start"})"},
      {"plain word", true, "ready", R"(kavo://ws-control "ready")"},
      {"word with quotes", true, "say \"hi\"\n", R"(kavo://ws-control "say \"hi\"\n")"},
      {"number", true, "1.50", "kavo://ws-control 1.5"},
      {"unicode", true, R"({"t":"é\u00e9"})", "kavo://ws-control {\"t\":\"\xC3\xA9\xC3\xA9\"}"},
      {"answer audio", false, bytes({0, 0, 0, 2, 0, 1, 2}), "kavo://tts-chunk AAEC"},
      {"answer audio of 4 bytes", false, bytes({0, 0, 0, 2, 0xFF, 0xFE, 0xFD, 0xFC}), "kavo://tts-chunk //79/A=="},
      {"answer audio, type only", false, bytes({0, 0, 0, 2}), "kavo://tts-chunk "},
      {"type 1", false, bytes({0, 0, 0, 1, 5, 5}), std::nullopt},
      {"type 3", false, bytes({0, 0, 0, 3, 5}), std::nullopt},
      {"type 2 in the low byte only", false, bytes({0, 0, 1, 2, 5}), std::nullopt},
      {"3 bytes", false, bytes({0, 0, 2}), std::nullopt},
      {"empty binary", false, "", std::nullopt},
  };
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    ASSERT_TRUE(c.text ? server.send_text(c.frame) : server.send_binary(c.frame)) << c.name;
    // A ping after each frame checks that control frames neither become events nor disturb the
    // order.
    ASSERT_TRUE(server.send_ping());
    if (c.relayed) expected.push_back(*c.relayed);
  }
  // The last cases produce no event, so their handling could not be awaited. This marker arrives
  // after them, and once it is relayed they have been dealt with.
  ASSERT_TRUE(server.send_text("end"));
  expected.push_back(R"(kavo://ws-control "end")");
  ASSERT_TRUE(eventually([&] { return relayed().size() == expected.size(); }));
  EXPECT_EQ(relayed(), expected);
  for (const auto& e : app.events()) {
    EXPECT_FALSE(e.target.has_value()) << e.event;  // to every window
    // The request for credentials has a null payload; the other events carry strings.
    if (e.event != "kavo://ws-credentials-needed") {
      EXPECT_TRUE(e.payload.is_string()) << e.event;
    }
  }
}

TEST_F(WsInboundRelay, AFailedEmitIsDroppedAndTheRelayGoesOn) {
  app.set_emit_failure("no windows");
  // Calling the emit step directly makes the failure hit exactly this message, with no forwarder
  // running alongside.
  emit_ws_inbound(app, {WsInbound::Json{util::Json("lost")}});
  app.set_emit_failure(std::nullopt);
  emit_ws_inbound(app, {WsInbound::Binary{2, {0xFF}}});
  emit_ws_inbound(app, {WsInbound::ShortBinary{}});
  // The lost message is not repeated later, and the short binary leaves nothing. The single byte
  // 0xFF encodes as "/w==".
  EXPECT_EQ(relayed(), std::vector<std::string>{"kavo://tts-chunk /w=="});
}

TEST_F(WsInboundRelay, TheForwarderEndsOnceTheClientsLoopHasEndedAndTheQueueIsDrained) {
  WsTestServer server;
  set_url(server.url());
  auto client = connect();
  ASSERT_TRUE(client);
  ASSERT_TRUE(server.send_text("last"));
  // Seeing the message relayed proves that the forwarder is running before the session is cleared,
  // so the lock taken below was really given up.
  ASSERT_TRUE(eventually([&] { return relayed().size() == 1; }));
  (void)block_on(rt, clear_ws_session(store, slot()));
  // Only the forwarder held the inbound end's lock; it lets go when it ends.
  ASSERT_TRUE(eventually([&] { return client->inbound->mutex.try_lock().has_value(); }));
  EXPECT_TRUE(client->inbound->receiver.is_closed());
}

}  // namespace
}  // namespace kavo::ws_client
