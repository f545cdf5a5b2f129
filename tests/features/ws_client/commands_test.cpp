/*
 * Runs the WebSocket commands through the real command table against a local test server.
 * set_ws_url puts a URL in the credential store, and the first send_ws_control opens a connection
 * with it and keeps the client in the pipeline's slot for later frames. The tests observe the
 * store, that slot, the events sent to the UI and the frames the server received. Frames arrive
 * asynchronously, so the tests poll with eventually before they compare them.
 */
#include "features/ws_client/commands.hpp"

#include <gtest/gtest.h>

#include "support/command_call.hpp"
#include "ws_test_server.hpp"
#include "ws_test_support.hpp"

namespace kavo::ws_client {
namespace {

using namespace std::chrono_literals;
using kavo::test::CommandDriver;
using kavo::test::eventually;
using kavo::test::FakeServices;
using kavo::test::fail_text;
using test::ClientFixture;
using test::ReceivedFrame;
using test::WsTestServer;
using util::Json;

// What a command without a return value answers on success. Comparing with it also rules out an
// error result.
const CommandResult kNull = Json(nullptr);

// The rows through the real table and dispatcher, over the fixture's managed state.
struct WsCommands : ClientFixture {
  FakeServices fakes;
  // Built in SetUp once the base fixture is ready, and reset in TearDown before the members of the
  // fixture are destroyed.
  std::unique_ptr<CommandDriver> driver;

  void SetUp() override {
    ClientFixture::SetUp();
    driver = std::make_unique<CommandDriver>(app, fakes);
  }
  void TearDown() override { driver.reset(); }

  CommandResult call(std::string name, Json body = Json::object()) {
    return driver->call(std::move(name), std::move(body)).result;
  }
  CommandResult set_ws_url(const std::string& url) {
    // The session id and the expiry are fixed valid values, so the outcome of a call depends on
    // the URL alone.
    return call("set_ws_url", Json{{"url", url}, {"sessionId", "sess"}, {"expiresAtMs", 1700000000000ull}});
  }
};

TEST_F(WsCommands, SetWsUrlAcceptsOnlyTheExactWsAndWssPrefixes) {
  struct Case {
    std::string url;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"wss://api.example.com/v1/ws?session=1", true},
      {"ws://localhost:8080", true},
      {"ws://", true},  // fails later, when a connection is attempted
      {"wss://", true},
      {"http://example.com", false},
      {"WSS://example.com", false},
      {"Ws://example.com", false},
      {"ws:/x", false},
      {"wss:", false},
      {"ws:", false},
      {"", false},
      {" ws://example.com", false},
  };
  std::optional<std::string> held;
  for (const auto& c : cases) {
    const auto r = set_ws_url(c.url);
    if (c.accepted) {
      EXPECT_EQ(r, kNull) << c.url << ": " << fail_text(r);
      held = c.url;
    } else {
      EXPECT_EQ(fail_text(r), "invalid ws url scheme") << c.url;
    }
    EXPECT_EQ(store->get(), held) << c.url;
  }
  // Storing or refusing a URL must not make the UI ask for credentials.
  EXPECT_EQ(count("kavo://ws-credentials-needed"), 0u);
}

TEST_F(WsCommands, ABadExpiryIsRefusedBeforeTheCommandRunsAndChangesNothing) {
  ASSERT_EQ(set_ws_url("wss://kept"), kNull);
  for (const char* body : {R"({"url":"wss://new","sessionId":"s","expiresAtMs":1.5})",
                           R"({"url":"wss://new","sessionId":"s","expiresAtMs":-1})",
                           R"({"url":"wss://new","sessionId":"s","expiresAtMs":"5"})",
                           R"({"url":"wss://new","sessionId":"s"})"}) {
    const auto r = call("set_ws_url", Json::parse(body));
    EXPECT_TRUE(fail_text(r).starts_with("invalid args `expiresAtMs` for command `set_ws_url`: ")) << fail_text(r);
  }
  EXPECT_EQ(store->get(), "wss://kept");
}

TEST_F(WsCommands, SendWsControlConnectsOnFirstUseAndSendsTheTextUnchanged) {
  WsTestServer server;
  ASSERT_EQ(set_ws_url(server.url("/ctl")), kNull);
  // Parsing and writing the JSON again would change the odd spacing or the key order of the first
  // frame. The other two show that text which is not JSON, and even an empty text, is sent as
  // well.
  const std::vector<std::string> frames = {R"({"type":"session.start","b":1,  "a":2})", "not json at all", ""};
  for (const auto& f : frames) EXPECT_EQ(call("send_ws_control", Json{{"json", f}}), kNull) << f;
  ASSERT_TRUE(eventually([&] { return server.frames().size() == frames.size(); }));
  for (std::size_t i = 0; i < frames.size(); ++i)
    EXPECT_EQ(server.frames()[i], (ReceivedFrame{0, ReceivedFrame::Kind::Text, frames[i]}));
  // One connection for three frames: the later sends reuse the client that the first one made.
  EXPECT_EQ(server.connections(), 1);
  EXPECT_EQ(fail_text(call("send_ws_control", Json{{"json", 5}})),
            "invalid args `json` for command `send_ws_control`: invalid type: integer `5`, expected a string");
}

TEST_F(WsCommands, WithoutCredentialsSendWsControlFailsAtOnceOutsideAuthenticatedMode) {
  EXPECT_EQ(fail_text(call("send_ws_control", Json{{"json", "{}"}})),
            "ws connect failed: connect failed: no ws credentials set");
  EXPECT_EQ(count("kavo://ws-credentials-needed"), 0u);
  // A failed set-up leaves the slot empty, so no half-built client remains for a later send to
  // pick up.
  EXPECT_FALSE(pipeline->ws_slot.client.has_value());
}

TEST_F(WsCommands, EnteringAuthenticatedModeTwiceWakesNobodyAndClearingKeepsIt) {
  EXPECT_EQ(call("enter_authenticated_ws_mode"), kNull);
  EXPECT_EQ(call("enter_authenticated_ws_mode"), kNull);
  EXPECT_TRUE(store->is_authenticated());
  EXPECT_EQ(call("clear_ws_session"), kNull);
  EXPECT_EQ(call("clear_ws_session"), kNull);
  // Clearing removes the stored credentials but not the mode, so the store is empty and still
  // authenticated.
  EXPECT_TRUE(store->is_authenticated());
  EXPECT_EQ(store->get(), std::nullopt);
  // A set-up now asks the UI and waits before it gives up.
  EXPECT_EQ(fail_text(call("send_ws_control", Json{{"json", "{}"}})),
            "ws connect failed: connect failed: no ws credentials set");
  // The total is one, so entering the mode twice and clearing twice did not ask the UI for
  // anything; only the set-up did.
  EXPECT_EQ(count("kavo://ws-credentials-needed"), 1u);
}

// set_ws_url takes the slot lock after storing, so it answers only once the set-up it
// woke has connected; the frame that set-up was for goes out on the new client.
TEST_F(WsCommands, SetWsUrlDuringACredentialWaitAnswersAfterThatSetUpHasConnected) {
  auto waiting = std::make_shared<voice_pipeline::PipelineState>(app, store, [] {
    auto t = test::fast_timings();
    // Far longer than the test should take, so the waiting set-up ends through the new URL and not
    // through its own timeout.
    t.credential_wait = 60s;
    return t;
  }());
  // Commands use the pipeline managed by the shell they run on. A second shell leads them to the
  // one with the long wait, while the credential store is shared with the fixture.
  platform::fake::FakeApp other{{"main"}, dir.path()};
  other.states().manage(store);
  other.states().manage(waiting);
  CommandDriver on_other(other, fakes);
  WsTestServer server;
  ASSERT_EQ(on_other.call("enter_authenticated_ws_mode").result, kNull);
  // Started without waiting, because this command cannot finish until a URL has been stored.
  auto control = on_other.start("send_ws_control", Json{{"json", "hello"}});
  // The event shows that the set-up has found no credentials. Storing the URL before that would
  // let it connect at once, and the wait would go untested.
  ASSERT_TRUE(eventually([&] { return other.events_named("kavo://ws-credentials-needed").size() == 1; }));
  // An expiry of 1 ms lies far in the past, yet the URL is accepted and used for the connect.
  auto url = on_other.call("set_ws_url", Json{{"url", server.url()}, {"sessionId", "s"}, {"expiresAtMs", 1}});
  EXPECT_EQ(url.result, kNull);
  {
    // No polling here: once set_ws_url has answered, the lock must be free and the client already
    // present. The block releases the lock before the test goes on to wait for the control call.
    auto lock = waiting->ws_slot.mutex.try_lock();
    ASSERT_TRUE(lock);
    EXPECT_TRUE(waiting->ws_slot.client.has_value());
  }
  EXPECT_EQ(on_other.wait(control).result, kNull);
  ASSERT_TRUE(eventually([&] { return server.frames().size() == 1; }));
  EXPECT_EQ(server.frames().front().data, "hello");
}

TEST_F(WsCommands, SetWsUrlLeavesALiveSessionOnItsOldUrlUntilTheNextConnect) {
  WsTestServer first;
  WsTestServer second;
  ASSERT_EQ(set_ws_url(first.url()), kNull);
  ASSERT_EQ(call("send_ws_control", Json{{"json", "a"}}), kNull);
  // Only the store changes. The open client stays on the first server, which therefore receives
  // "b" as well as "a".
  ASSERT_EQ(set_ws_url(second.url()), kNull);
  ASSERT_EQ(call("send_ws_control", Json{{"json", "b"}}), kNull);
  ASSERT_TRUE(eventually([&] { return first.frames().size() == 2; }));
  EXPECT_EQ(second.connections(), 0);
  // Ending the session forces a reconnect, and that reads the stored URL. The second server gets a
  // session before anything more is sent.
  first.stop();
  ASSERT_TRUE(eventually([&] { return second.open_sessions() == 1; }));
  ASSERT_EQ(call("send_ws_control", Json{{"json", "c"}}), kNull);
  ASSERT_TRUE(eventually([&] { return second.frames().size() == 1; }));
  EXPECT_EQ(second.frames().front().data, "c");
}

TEST_F(WsCommands, MissingStateIsTheDispatchersError) {
  platform::fake::FakeApp bare{{"main"}, dir.path()};
  CommandDriver on_bare(bare, fakes);
  EXPECT_EQ(fail_text(on_bare.call("clear_ws_session").result),
            "state not managed for field `creds` on command `clear_ws_session`. You must call manage() for this state "
            "before using this command");
  // With the store managed, the remaining errors concern other state. Each names the field of its
  // own command, `pipeline` for one and `state` for the other.
  bare.states().manage(store);
  EXPECT_EQ(fail_text(on_bare.call("enter_authenticated_ws_mode").result),
            "state not managed for field `pipeline` on command `enter_authenticated_ws_mode`. You must call manage() "
            "for this state before using this command");
  EXPECT_EQ(fail_text(on_bare.call("send_ws_control", Json{{"json", "x"}}).result),
            "state not managed for field `state` on command `send_ws_control`. You must call manage() for this state "
            "before using this command");
}

}  // namespace
}  // namespace kavo::ws_client
