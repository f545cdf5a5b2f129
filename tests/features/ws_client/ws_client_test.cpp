/*
 * Runs client set-up end to end: set-up calls and commands share a credential store and a
 * connection slot, and work against a WebSocket server inside the test process. A test stores a
 * URL, starts a set-up, then checks the returned client or error text, the slot, the events for
 * the UI and what the server counted. A client left in the slot is handed to the next call until
 * the session is cleared. Retries go on after a call has returned, so their effects are polled.
 * Tests that need other timings build their own slot, whose constructor takes them.
 */
#include "features/ws_client/ws_client.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "features/ws_client/commands.hpp"
#include "test_certificates.hpp"
#include "ws_test_server.hpp"
#include "ws_test_support.hpp"

namespace kavo::ws_client {
namespace {

using namespace std::chrono_literals;
using kavo::test::eventually;
using test::block_on;
using test::ClientFixture;
using test::Pending;
using test::ReceivedFrame;
using test::WsTestServer;

using WsClientSetUp = ClientFixture;

// Folding both outcomes into one string lets a single comparison cover them: an unexpected success
// shows up as "<connected>" in the failure message, and no test reads error() of a result that
// holds a client.
std::string error_text(const std::expected<WsClient, WsClientError>& r) { return r ? "<connected>" : r.error().text(); }

TEST_F(WsClientSetUp, CallersArrivingTogetherShareOneHandshakeAndOneClient) {
  WsTestServer server;
  set_url(server.url());
  std::vector<std::unique_ptr<Pending<std::expected<WsClient, WsClientError>>>> callers;
  // Pending starts a set-up without blocking the test thread, so the four calls can overlap. With
  // block_on the first would be finished before the second began, and nothing would be shared
  // while in progress.
  for (int i = 0; i < 4; ++i)
    callers.push_back(std::make_unique<Pending<std::expected<WsClient, WsClientError>>>(
        rt, ws_client::ws_ensure_connected(app, store, slot())));
  std::vector<WsClient> clients;
  for (auto& c : callers) {
    auto r = c->get();
    ASSERT_TRUE(r) << r.error().text();
    clients.push_back(*r);
  }
  for (const auto& c : clients) EXPECT_TRUE(c.same_client(clients.front()));
  // connections() also counts attempts whose upgrade was not completed, so 1 here rules out a
  // second handshake that was begun and thrown away; sessions() alone would miss that one.
  EXPECT_EQ(server.connections(), 1);
  EXPECT_EQ(server.sessions(), 1);
  // Both sends of two callers go out on that one client.
  ASSERT_TRUE(block_on(rt, ws_send_text(app, store, slot(), "one")));
  ASSERT_TRUE(block_on(rt, ws_send_text(app, store, slot(), "two")));
  // A successful send means the frame was queued, not that the server has it, so the count is
  // polled before the contents are compared.
  ASSERT_TRUE(eventually([&] { return server.frames().size() == 2; }));
  EXPECT_EQ(server.frames(), (std::vector<ReceivedFrame>{{0, ReceivedFrame::Kind::Text, "one"},
                                                          {0, ReceivedFrame::Kind::Text, "two"}}));
  EXPECT_EQ(count("kavo://ws-credentials-needed"), 0u);
}

TEST_F(WsClientSetUp, TheHandshakeRequestsTheUrlsTargetWithTheStandardHeadersOnly) {
  WsTestServer server;
  struct Case {
    std::string path;
    std::string target;
  };
  // An empty path is requested as "/", and a query passes through with its escape %41 left
  // undecoded. In the third case "." vanishes, "b/.." cancels out and the fragment is not sent,
  // which leaves "/a/c".
  const std::vector<Case> cases = {{"", "/"}, {"/v1/ws?session=abc&x=%41", "/v1/ws?session=abc&x=%41"},
                                   {"/a/./b/../c#frag", "/a/c"}};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    set_url(server.url(cases[i].path));
    ASSERT_TRUE(connect()) << cases[i].path;
    auto requests = server.requests();
    // One server lasts through all the cases, so its requests add up: case i must have added
    // exactly one. That depends on the clear at the end of the loop body, without which connect()
    // would return the client already in the slot.
    ASSERT_EQ(requests.size(), i + 1);
    EXPECT_EQ(requests.back().target, cases[i].target) << cases[i].path;
    std::vector<std::string> names;
    std::string host;
    for (const auto& [name, value] : requests.back().headers) {
      names.push_back(name);
      if (name == "host") host = value;
    }
    // The order of the headers does not matter here, but their set does: comparing whole vectors
    // fails on a missing header, an additional one and a repeated one alike.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"connection", "host", "sec-websocket-key", "sec-websocket-version",
                                               "upgrade"}));
    // The port belongs in the value because it is not the default one of the ws scheme.
    EXPECT_EQ(host, "127.0.0.1:" + std::to_string(server.port()));
    (void)block_on(rt, clear_ws_session(store, slot()));
  }
}

struct RefusalCase {
  int status;
  std::string text;
};

TEST_F(WsClientSetUp, ARefusedUpgradeNamesTheStatusAndLeavesTheSlotEmpty) {
  WsTestServer server;
  set_url(server.url());
  // 200 is in the list because a WebSocket upgrade succeeds with 101 alone; a status that means
  // success elsewhere is a refusal here.
  const std::vector<RefusalCase> cases = {
      {401, "connect failed: HTTP error: 401 Unauthorized"},
      {403, "connect failed: HTTP error: 403 Forbidden"},
      {500, "connect failed: HTTP error: 500 Internal Server Error"},
      {200, "connect failed: HTTP error: 200 OK"},
  };
  for (const auto& c : cases) {
    server.refuse_upgrades(c.status);
    EXPECT_EQ(error_text(connect()), c.text);
    // try_lock does not wait, so a mutex left held by the failed set-up fails the test instead of
    // hanging it. The lock lasts to the end of the iteration: it covers the read of the client
    // below and is free again for the next connect().
    auto lock = pipeline->ws_slot.mutex.try_lock();
    ASSERT_TRUE(lock) << "slot left locked after " << c.status;
    EXPECT_FALSE(pipeline->ws_slot.client.has_value());
  }
  // The send path words it as the pipeline does.
  auto sent = block_on(rt, ws_send_text(app, store, slot(), "{}"));
  ASSERT_FALSE(sent);
  // The server still refuses with 200, the last status set in the loop. The send path puts "ws
  // connect failed: " in front of the set-up's own text, which is why the two prefixes follow each
  // other.
  EXPECT_EQ(sent.error(), "ws connect failed: connect failed: HTTP error: 200 OK");
  server.accept_upgrades();
  EXPECT_TRUE(connect());
  // The refused attempts before this one do not count as sessions, so the first accepted upgrade
  // is number one.
  EXPECT_EQ(server.sessions(), 1);
}

TEST_F(WsClientSetUp, FailuresBeforeAnyConnectionCarryTheirTexts) {
  std::uint16_t closed_port = 0;
  {
    // Binding a server and destroying it at the end of the scope yields a port that was free a
    // moment ago and has no listener now; a fixed number might belong to some other process.
    WsTestServer gone;
    closed_port = gone.port();
  }
  WsTestServer plain;
  struct Case {
    std::optional<std::string> url;
    std::string text;
  };
  // The texts show how far an attempt got: "url parse failed" comes from the URL itself, before
  // any network use, and "connect failed" from the steps after it. Port 99999 is rejected while
  // parsing because ports end at 65535.
  const std::vector<Case> cases = {
      {std::nullopt, "connect failed: no ws credentials set"},
      {"ws://", "url parse failed: empty host"},
      {"ws://exa mple.com/", "url parse failed: invalid domain character"},
      {"ws://127.0.0.1:99999/", "url parse failed: invalid port number"},
      {"ws://[::1/", "url parse failed: invalid IPv6 address"},
      {"ws://127.0.0.1:" + std::to_string(closed_port) + "/",
       "connect failed: IO error: Connection refused (os error 111)"},
  };
  for (const auto& c : cases) {
    if (c.url) {
      set_url(*c.url);
    } else {
      // The store outlives the iteration, so the case without a URL empties it explicitly and does
      // not depend on its place in the list.
      store->clear();
    }
    EXPECT_EQ(error_text(connect()), c.text) << c.url.value_or("<none>");
    EXPECT_FALSE(pipeline->ws_slot.client.has_value());
  }
  // TLS against a server that speaks plain WebSocket.
  set_url(plain.url("/", "127.0.0.1").replace(0, 2, "wss"));
  EXPECT_TRUE(error_text(connect()).starts_with("connect failed: TLS error: ")) << error_text(connect());
  EXPECT_EQ(count("kavo://ws-credentials-needed"), 0u);
}

TEST_F(WsClientSetUp, AServerThatNeverAnswersTheUpgradeFailsAtTheDeadlineAndFreesTheSlot) {
  WsTestServer server;
  server.stall_upgrades();
  auto timings = test::fast_timings();
  // A short deadline keeps the test quick; the server accepts the connection and then leaves the
  // upgrade request unanswered, so nothing but this deadline ends the attempt.
  timings.connect_deadline = 300ms;
  auto stalled_slot = std::make_shared<WsConnectionSlot>(timings);
  set_url(server.url());
  auto r = block_on(rt, ws_client::ws_ensure_connected(app, store, stalled_slot));
  // Running into the deadline is reported in the form of the system's own timeout error, 110 being
  // ETIMEDOUT on Linux.
  EXPECT_EQ(error_text(r), "connect failed: IO error: Connection timed out (os error 110)");
  EXPECT_EQ(server.sessions(), 0);
  // Sign-out is not held up behind it, and the server sees the attempt go away.
  EXPECT_EQ(block_on(rt, clear_ws_session(store, stalled_slot)), CommandResult(util::Json(nullptr)));
  EXPECT_TRUE(eventually([&] { return server.connections() == 1 && server.open_sessions() == 0; }));
}

TEST_F(WsClientSetUp, InAuthenticatedModeWithoutAUrlItAsksOnceAndGoesOnWhenTheUrlArrives) {
  WsTestServer server;
  store->enter_authenticated_mode();
  auto timings = test::fast_timings();
  timings.credential_wait = 60s;  // only the new URL can end the wait in time
  auto waiting_slot = std::make_shared<WsConnectionSlot>(timings);
  // The set-up has to be left hanging while the test supplies the URL, so it runs as a Pending;
  // block_on would hold this thread for the whole wait.
  Pending<std::expected<WsClient, WsClientError>> setup(rt, ws_client::ws_ensure_connected(app, store, waiting_slot));
  ASSERT_TRUE(eventually([&] { return count("kavo://ws-credentials-needed") == 1; }));
  EXPECT_EQ(app.events_named("kavo://ws-credentials-needed").front().payload, util::Json(nullptr));
  // The request for credentials has gone out, yet the call is neither failed nor finished: it is
  // suspended until the store changes.
  EXPECT_FALSE(setup.ready());
  // set_ws_url answers once the set-up it woke has connected.
  auto answered = block_on(rt, set_ws_url(server.url(), "s", 1, store, waiting_slot));
  EXPECT_EQ(answered, CommandResult(util::Json(nullptr)));
  EXPECT_TRUE(waiting_slot->client.has_value());
  EXPECT_TRUE(setup.get());
  EXPECT_EQ(count("kavo://ws-credentials-needed"), 1u);
  EXPECT_EQ(server.sessions(), 1);
}

TEST_F(WsClientSetUp, InAuthenticatedModeAUrlThatNeverComesFailsAfterTheWait) {
  store->enter_authenticated_mode();
  EXPECT_EQ(error_text(connect()), "connect failed: no ws credentials set");
  // At least one rather than exactly one: the retries that follow the failed set-up may have asked
  // again by now.
  ASSERT_GE(count("kavo://ws-credentials-needed"), 1u);
  // A URL that is stored needs no asking; the retries may have connected with it already.
  WsTestServer server;
  set_url(server.url());
  EXPECT_TRUE(connect());
  // Whether a retry or the call above made the connection, both use the same slot, so there is one
  // session in either case.
  EXPECT_EQ(server.sessions(), 1);
}

// The backend refused the stored URL's ticket: calls fail at once, and the retries after the
// failed set-up ask for fresh credentials and connect with them.
TEST_F(WsClientSetUp, InAuthenticatedModeAFailedSetUpIsRetriedWithFreshCredentials) {
  WsTestServer server;
  store->enter_authenticated_mode();
  auto timings = test::fast_timings();
  timings.credential_wait = 60s;  // only the new URL can end the wait in time
  auto waiting_slot = std::make_shared<WsConnectionSlot>(timings);
  const auto set_up = [&] { return ws_client::ws_ensure_connected(app, store, waiting_slot); };
  const auto statuses = [&] {
    std::vector<std::string> out;
    for (const auto& e : app.events_named("kavo://ws-status")) out.push_back(e.payload.get<std::string>());
    return out;
  };
  set_url(server.url("/ws?ticket=old"));
  server.refuse_upgrades(401);
  // Although the credential wait is 60 s, this returns at once: a stored URL is tried straight
  // away, and its failure goes to the caller while the retries run in the background.
  EXPECT_EQ(error_text(block_on(rt, set_up())), "connect failed: HTTP error: 401 Unauthorized");
  EXPECT_EQ(statuses(), std::vector<std::string>{"disconnected"});
  ASSERT_TRUE(eventually([&] { return count("kavo://ws-credentials-needed") == 1; }));
  // While the retry waits for credentials, a call with the old URL stored fails at once.
  EXPECT_EQ(error_text(Pending(rt, set_up()).get(5s)), "connect failed: HTTP error: 401 Unauthorized");
  // The server must accept again before the new URL is stored, because storing it wakes the retry
  // immediately. In the other order that attempt could still be refused, and the retry would ask
  // for credentials a second time.
  server.accept_upgrades();
  ASSERT_EQ(block_on(rt, set_ws_url(server.url("/ws?ticket=new"), "s", 1, store, waiting_slot)),
            CommandResult(util::Json(nullptr)));
  ASSERT_TRUE(eventually([&] { return server.open_sessions() == 1; }));
  EXPECT_EQ(server.requests().back().target, "/ws?ticket=new");
  // The status event is polled separately, as the server can count the session as open before the
  // client has reported it.
  ASSERT_TRUE(eventually([&] { return statuses().size() == 2; }));
  // Two calls failed but "disconnected" appears once: the event marks a change of state, not a
  // failed attempt.
  EXPECT_EQ(statuses(), (std::vector<std::string>{"disconnected", "connected"}));
  // Connected again: a later set-up finds the client and asks nothing.
  EXPECT_TRUE(block_on(rt, set_up()));
  EXPECT_EQ(count("kavo://ws-credentials-needed"), 1u);
  EXPECT_EQ(server.sessions(), 1);
  (void)block_on(rt, clear_ws_session(store, waiting_slot));
}

// The backend down when the app starts: every call fails at once, with no wait for
// credentials, and the retries connect once it answers.
TEST_F(WsClientSetUp, AFirstSetUpThatFailedIsRetriedUntilTheBackendAnswers) {
  WsTestServer server;
  // Starting the server and then stopping it leaves a URL whose port refuses connections, the
  // state of a backend that is not up yet.
  server.stop();
  store->enter_authenticated_mode();
  auto timings = test::fast_timings();
  timings.credential_wait = 60s;  // a call that waited for credentials would not end in time
  auto retry_slot = std::make_shared<WsConnectionSlot>(timings);
  set_url(server.url());
  // The limit of 5 s in get() separates failing at once from waiting, which would take 60 s. After
  // three failures a single request for credentials is expected, so the calls do not start a retry
  // loop apiece.
  for (int call = 0; call < 3; ++call) {
    EXPECT_EQ(error_text(Pending(rt, ws_client::ws_ensure_connected(app, store, retry_slot)).get(5s)),
              "connect failed: IO error: Connection refused (os error 111)");
  }
  // The page answers the retry's request once the backend is back.
  ASSERT_TRUE(eventually([&] { return count("kavo://ws-credentials-needed") == 1; }));
  server.start();
  // Storing a URL wakes the waiting retry even if the text is the same as before. It comes after
  // start() so that the woken attempt finds a listener.
  set_url(server.url());
  ASSERT_TRUE(eventually([&] { return server.open_sessions() == 1; }));
  ASSERT_TRUE(eventually([&] {
    const auto statuses = app.events_named("kavo://ws-status");
    return !statuses.empty() && statuses.back().payload == util::Json("connected");
  }));
  EXPECT_TRUE(block_on(rt, ws_client::ws_ensure_connected(app, store, retry_slot)));
  EXPECT_EQ(server.sessions(), 1);
  (void)block_on(rt, clear_ws_session(store, retry_slot));
}

// With nobody answering its requests, the retries try the stored URL after each wait, with
// the reconnect loop's doubling back-off.
TEST_F(WsClientSetUp, TheRetriesOfAFailedSetUpBackOffAsTheReconnectLoopDoes) {
  WsTestServer server;
  server.stop();
  store->enter_authenticated_mode();
  set_url(server.url());
  // The capture has to exist before the failing connect(), because the first retry line can follow
  // shortly after it.
  test::DiagCapture diag;
  EXPECT_FALSE(connect());
  ASSERT_TRUE(eventually([&] { return diag.lines_starting("[WsClient] reconnect failed").size() >= 4; }));
  const auto failed = diag.lines_starting("[WsClient] reconnect failed");
  // More lines may have been written by now, so just the first four are compared: the delay starts
  // at 20 ms and doubles to 40, 80 and 160.
  EXPECT_EQ(std::vector<std::string>(failed.begin(), failed.begin() + 4),
            (std::vector<std::string>{"[WsClient] reconnect failed (20ms): io", "[WsClient] reconnect failed (40ms): io",
                                      "[WsClient] reconnect failed (80ms): io", "[WsClient] reconnect failed (160ms): io"}));
  EXPECT_GE(count("kavo://ws-credentials-needed"), 4u);
  server.start();
  // No new URL is stored here; the loop gets back by trying the stored one after its next wait.
  ASSERT_TRUE(eventually([&] { return server.open_sessions() == 1; }));
  (void)block_on(rt, clear_ws_session(store, slot()));
}

TEST_F(WsClientSetUp, ClearingTheSessionEndsTheRetriesOfAFailedSetUp) {
  WsTestServer server;
  server.stop();
  store->enter_authenticated_mode();
  set_url(server.url());
  test::DiagCapture diag;
  EXPECT_FALSE(connect());
  // One failed retry proves that the loop is running, so the clear below ends a live loop and not
  // one that has yet to start.
  ASSERT_TRUE(eventually([&] { return !diag.lines_starting("[WsClient] reconnect failed").empty(); }));
  EXPECT_EQ(block_on(rt, clear_ws_session(store, slot())), CommandResult(util::Json(nullptr)));
  ASSERT_TRUE(eventually([&] { return !diag.lines_starting("[WsClient] credentials cleared").empty(); }));
  // The server was stopped before the first attempt and not started again, so not even a refused
  // upgrade may be counted.
  EXPECT_EQ(server.connections(), 0);
}

TEST_F(WsClientSetUp, ClearingDuringTheCredentialWaitEndsTheSetUpAtOnce) {
  store->enter_authenticated_mode();
  auto timings = test::fast_timings();
  timings.credential_wait = 60s;
  auto waiting_slot = std::make_shared<WsConnectionSlot>(timings);
  Pending<std::expected<WsClient, WsClientError>> setup(rt, ws_client::ws_ensure_connected(app, store, waiting_slot));
  ASSERT_TRUE(eventually([&] { return count("kavo://ws-credentials-needed") == 1; }));
  EXPECT_EQ(block_on(rt, clear_ws_session(store, waiting_slot)), CommandResult(util::Json(nullptr)));
  // Clearing changes the store and so wakes the wait. The set-up then finds no URL and gives the
  // same text as a wait that ran out, so it is the 10 s limit against the 60 s wait that shows the
  // difference.
  EXPECT_EQ(error_text(setup.get(10s)), "connect failed: no ws credentials set");
  EXPECT_FALSE(waiting_slot->client.has_value());
}

// A CA file the way the system trust store is pointed elsewhere (OpenSSL's SSL_CERT_FILE).
struct TlsCase {
  std::string name;
  std::vector<std::string> certificate_names;
  // When false, the CA file is not named in SSL_CERT_FILE, and the server's chain ends at a CA the
  // client does not know.
  bool trust_test_ca;
  std::string host;  // in the URL
  bool connects;
};

TEST_F(WsClientSetUp, WssChecksTheCertificateChainAndTheHostName) {
  // The refusals have two separate causes: a chain that does not lead to a trusted CA, and a
  // trusted chain whose names do not include the URL's host. An address in the URL has to match an
  // IP entry of the certificate.
  const std::vector<TlsCase> cases = {
      {"trusted, name matches", {"localhost", "127.0.0.1"}, true, "localhost", true},
      {"trusted, IP address matches", {"localhost", "127.0.0.1"}, true, "127.0.0.1", true},
      {"not trusted", {"localhost", "127.0.0.1"}, false, "localhost", false},
      {"trusted, certificate for another host", {"other.example"}, true, "localhost", false},
      {"trusted, certificate for another address", {"127.0.0.2"}, true, "127.0.0.1", false},
  };
  for (const auto& c : cases) {
    const auto certs = test::make_test_certificates(c.certificate_names);
    const auto ca_file = dir.path() / "ca.pem";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the client can read it. Each case overwrites the file with its own CA.
    std::ofstream(ca_file) << certs.ca_pem;
    test::ScopedEnv env("SSL_CERT_FILE", c.trust_test_ca ? ca_file.c_str() : nullptr);
    WsTestServer server(certs);
    set_url(server.url("/tls", c.host));
    auto r = connect();
    // A case that connects ends by clearing the session; otherwise the next case would get this
    // client from the slot and check no certificate.
    if (c.connects) {
      ASSERT_TRUE(r) << c.name << ": " << r.error().text();
      ASSERT_TRUE(block_on(rt, ws_send_text(app, store, slot(), "over tls")));
      ASSERT_TRUE(eventually([&] { return server.frames().size() == 1; })) << c.name;
      EXPECT_EQ(server.frames().front().data, "over tls");
      EXPECT_EQ(server.requests().front().target, "/tls");
      (void)block_on(rt, clear_ws_session(store, slot()));
    } else {
      EXPECT_TRUE(error_text(r).starts_with("connect failed: TLS error: ")) << c.name << ": " << error_text(r);
      // The certificate is refused during the TLS handshake, before an upgrade request is sent, so
      // the server must not have counted a session.
      EXPECT_EQ(server.sessions(), 0) << c.name;
    }
  }
}

TEST_F(WsClientSetUp, AClientWhoseLoopHasEndedStaysInTheSlotAndRefusesSendsUntilCleared) {
  WsTestServer server;
  set_url(server.url());
  auto first = connect();
  ASSERT_TRUE(first);
  // The loop finds the store empty at its next attempt and ends.
  store->clear();
  // The store is emptied before the connections are dropped. The other way round, the loop could
  // reconnect with the stored URL before it was gone.
  server.drop_connections();
  ASSERT_TRUE(eventually([&] { return first->outbound.is_closed(); }));
  auto again = connect();
  ASSERT_TRUE(again);
  // The slot hands out the client it holds without checking that its loop still runs, so a dead
  // client stays until it is cleared.
  EXPECT_TRUE(again->same_client(*first));
  auto sent = block_on(rt, ws_send_text(app, store, slot(), "late"));
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error(), "ws error: send failed: channel closed");
  (void)block_on(rt, clear_ws_session(store, slot()));
  sent = block_on(rt, ws_send_text(app, store, slot(), "late"));
  ASSERT_FALSE(sent);
  // With the slot empty again the send goes through a new set-up, and the text changes from a
  // closed channel to a missing URL.
  EXPECT_EQ(sent.error(), "ws connect failed: connect failed: no ws credentials set");
}

}  // namespace
}  // namespace kavo::ws_client
