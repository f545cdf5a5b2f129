// A backend that goes away, through the whole real program: the test build signs in against
// the fake backend, which is killed and started again on the same port (its sign-ins kept in
// a file, as a real backend keeps its accounts), while the hub is idle or while XTest holds
// Ctrl+Space over a private PulseAudio microphone. The hub shows "Offline" while it cannot
// reach the backend, a turn cut by the outage ends in its error and sends nothing more, and
// once the backend is back the hub wires itself anew and the next turn is heard.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kavo_build_settings.hpp"
#include "platform/pulse/pulse_daemon.hpp"
#include "support/fake_backend.hpp"
#include "support/signed_in.hpp"
#include "xvfb_support.hpp"

// Last: Xlib's macros would break the headers above.
#include "support/xkb_keys.hpp"
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef Status

namespace {

using namespace kavo::test;
namespace settings = kavo::build_settings;

constexpr auto kHub = "kavo://localhost/index.html?mode=hub";
constexpr auto kOverlay = "kavo://localhost/index.html?mode=overlay";
constexpr auto kAudioLost = "ws error: send failed: turn audio lost";
constexpr auto kIdleOutage = std::chrono::seconds(5);

using Keyboard = kavo::test::XTestKeys;

std::size_t captured_bytes(const Json& received) {
  std::size_t n = 0;
  for (const auto& f : received.value("audioFrames", Json::array()))
    if (f.value("type", 0) == 1) n += f.value("bytes", std::size_t{0});
  return n;
}

std::vector<std::string> control_types(const Json& received) {
  std::vector<std::string> out;
  for (const auto& f : received.value("controlFrames", Json::array())) out.push_back(f.value("type", std::string()));
  return out;
}

class OutageSignedInXvfb : public ::testing::Test {
protected:
  void SetUp() override {
    if (settings::kAuthProvider != "test") GTEST_SKIP() << "this build signs in with the hosted service";
    ASSERT_EQ(claim_backend_port(settings::kBackendBaseUrl, port), "");
    daemon.emplace(std::vector<std::string>{
        "load-module module-null-sink sink_name=speakers rate=48000 channels=2 "
        "sink_properties=device.description=Speakers",
        "load-module module-pipe-source source_name=mic0 file={dir}/mic0.fifo format=s16le rate=48000 channels=2 "
        "source_properties=device.description=Mic",
        "set-default-source mic0",
        "set-default-sink speakers",
    });
    ASSERT_TRUE(daemon->ready()) << "no PulseAudio daemon";
    daemon->feed_sine(daemon->dir() / "mic0.fifo", 440, 0.5);
    ASSERT_TRUE(x.start()) << "Xvfb did not start";
    keyboard.emplace(x.display);
    ASSERT_TRUE(keyboard->ok());
    vars = opener.vars();
    vars["PULSE_SERVER"] = daemon->server();
    ASSERT_TRUE(start_backend()) << "the fake backend did not start";
    ASSERT_EQ(app.start(x.display, home, {"--automation"}, vars), "");
    ASSERT_EQ(attach_to_hub(app), "");
    ASSERT_EQ(wait_for_sign_in_screen(*app.wd), "");
    ASSERT_EQ(sign_in_through_login_page(*app.wd, opener, port, program_env(home, x.display, vars)), "");
    ASSERT_TRUE(app.wd->find_page(kHub));
    ASSERT_EQ(wait_for_signed_in_hub(*app.wd), "");
    ASSERT_TRUE(on_hub(top_bar_shows("Connected"), 60s)) << text_of(kTopBarChip);
  }

  // The universal chat: its head shows the connection, its panel the last error.
  void open_chat() {
    run("document.querySelector('.kavo-hub-sidebar [aria-label=\"Open Kavo chat\"]').click();");
    ASSERT_TRUE(on_hub("return document.querySelector('[data-testid=\"chat-view\"]') !== null;"));
  }

  void TearDown() override {
    if (app.wd) app.wd->end();
    app.driver.stop();
    app.app.stop();
    backend.stop();
  }

  // The fake backend on the build's port; its sign-ins outlive it in `sessions`.
  bool start_backend() {
    backend = Child({"node", fake_backend_script(), "--port", std::to_string(port), "--sessions",
                     (sessions.path() / "sessions.json").string(), "--tone"},
                    {});
    return wait_until([&] { return accepts_connections(port); }, 30s) && backend.running();
  }
  // Gone at once, without closing anything on its way out.
  void kill_backend() {
    ASSERT_GT(backend.pid(), 0);
    ::kill(-backend.pid(), SIGKILL);
    ASSERT_TRUE(backend.wait_exit(10s));
    backend.stop();
    ASSERT_FALSE(accepts_connections(port));
  }

  Json run(const std::string& script) {
    if (!app.wd->find_page(kHub)) return nullptr;
    return app.wd->run(script);
  }
  bool on_hub(const std::string& script, std::chrono::milliseconds timeout = 30s) {
    return wait_until([&] { return run(script) == Json(true); }, timeout);
  }
  bool on_overlay(const std::string& script, std::chrono::milliseconds timeout = 30s) {
    return wait_until([&] { return app.wd->find_page(kOverlay) && app.wd->run(script) == Json(true); }, timeout);
  }
  std::string text_of(const std::string& selector) {
    const auto t = run("const e = document.querySelector(" + Json(selector).dump() + "); return e ? e.textContent : null;");
    return t.is_string() ? t.get<std::string>() : "";
  }
  static constexpr auto kTopBarChip = ".kavo-hub-topbar [data-connection]";
  static std::string text_is(const std::string& selector, const std::string& text) {
    return "const e = document.querySelector(" + Json(selector).dump() + "); return !!e && e.textContent.trim() === " +
           Json(text).dump() + ";";
  }
  // What the screens outside the chat show in the top bar.
  static std::string top_bar_shows(const std::string& text) { return text_is(kTopBarChip, text); }
  // The chat head's connection text.
  static std::string shows_connection(const std::string& text) { return text_is(".kavo-chat__connection", text); }
  std::string connection_text() { return text_of(".kavo-chat__connection"); }
  // The error line of the chat's settings and diagnostics panel, opened if it is closed.
  std::string panel_error() {
    run("if (!document.querySelector('.kavo-audio-panel')) document.querySelector('[data-testid=\"chat-settings-button\"]').click();");
    return text_of("[data-testid=\"audio-panel-error\"]");
  }
  Json probe() { return run("return window.__KAVO_TURN_PROBE__ ? window.__KAVO_TURN_PROBE__() : null;"); }
  std::size_t phases_seen() { return probe().value("phases", Json::array()).size(); }
  bool phase_since(std::size_t from, const std::string& phase) {
    const auto phases = probe().value("phases", Json::array());
    for (std::size_t i = from; i < phases.size(); ++i)
      if (phases[i] == phase) return true;
    return false;
  }
  Json received() {
    return fake_backend_received(port).value_or(
        Json{{"audioFrames", Json::array()}, {"controlFrames", Json::array()}, {"turns", Json::array()}});
  }
  // The backend's requests for WebSocket credentials.
  std::size_t token_requests() {
    const auto a = http(port, "GET", "/__control/requests", nullptr, 10s);
    if (!a || a->status != 200 || !a->body.is_array()) return 0;
    return static_cast<std::size_t>(std::count_if(a->body.begin(), a->body.end(), [](const Json& r) {
      return r.value("path", std::string()) == "/api/session/ws-token";
    }));
  }
  // Waits until the hub shows "Connected" again after the backend started; the time it took.
  std::chrono::milliseconds reconnect() {
    const auto back = std::chrono::steady_clock::now();
    EXPECT_TRUE(on_hub(shows_connection("Connected"), 90s)) << connection_text();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - back);
  }
  // A whole turn on the backend now running: it hears at least half a second of audio and answers.
  void next_turn_is_heard() {
    const auto before = received();
    keyboard->ask(true);
    const bool heard = wait_until([&] { return captured_bytes(received()) >= captured_bytes(before) + 16000; }, 30s);
    keyboard->ask(false);
    ASSERT_TRUE(heard) << probe().dump();
    ASSERT_TRUE(wait_until([&] { return received()["turns"].size() == before["turns"].size() + 1; }, 30s))
        << probe().dump();
    EXPECT_GE(received()["turns"].back()["heard"].value("samples", std::size_t{0}), std::size_t{8000})
        << received()["turns"].back().dump();
    EXPECT_TRUE(on_hub("return !document.querySelector('[data-testid=\"audio-panel-error\"]');"))
        << "an error is still shown: " << panel_error();
    // The answer has played out: a press now starts a turn of its own, not a barge-in.
    EXPECT_TRUE(wait_until([&] { return probe().value("phase", std::string()) == "idle"; }, 30s)) << probe().dump();
  }

  std::optional<PulseDaemon> daemon;
  Xvfb x;
  Environment home;
  TempDir sessions;
  StandInOpener opener;
  std::map<std::string, std::string> vars;
  Child backend;
  TargetedApp app;
  std::optional<Keyboard> keyboard;
  int port = 0;
};

TEST_F(OutageSignedInXvfb, WhileIdleTheHubShowsOfflineAndWiresItselfAnewOnceTheBackendIsBack) {
  const auto killed = std::chrono::steady_clock::now();
  kill_backend();
  ASSERT_TRUE(on_hub(top_bar_shows("Offline"), 20s)) << text_of(kTopBarChip);
  open_chat();
  EXPECT_TRUE(on_hub(shows_connection("Offline"), 5s)) << connection_text();
  // The native side asks for credentials again after a second; that fetch fails against the
  // port nobody listens on.
  std::this_thread::sleep_until(killed + kIdleOutage);
  EXPECT_TRUE(on_hub(shows_connection("Offline"), 1s)) << connection_text();

  ASSERT_TRUE(start_backend());
  const auto down = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - killed);
  const auto took = reconnect();
  // The started backend knows none of the earlier socket tickets: the hub fetched new ones.
  EXPECT_GE(token_requests(), 1u);
  std::cout << "[outage] reconnected " << took.count() << " ms after the backend came back (down " << down.count()
            << " ms, idle)\n";
  RecordProperty("reconnect_ms", std::to_string(took.count()));
  next_turn_is_heard();
}

// A blip between turns costs about its own length: the page fetches its credentials again
// soon after the backend answers, and the socket follows at once.
TEST_F(OutageSignedInXvfb, ABlipBetweenTurnsIsConnectedAgainSoonAfterTheBackendReturns) {
  open_chat();
  ASSERT_TRUE(on_hub(shows_connection("Connected"), 30s)) << connection_text();
  kill_backend();
  ASSERT_TRUE(on_hub(shows_connection("Offline"), 20s)) << connection_text();
  std::this_thread::sleep_for(1500ms);  // the outage
  ASSERT_TRUE(start_backend());
  const auto took = reconnect();
  std::cout << "[outage] reconnected " << took.count() << " ms after a 1.5 s blip\n";
  EXPECT_LE(took, 1500ms);
  next_turn_is_heard();
}

// Signed in, started while the backend's socket is down (it answers 503, as a backend still
// starting behind its proxy does): the failed first connection is retried with the reconnect
// loop's back-off, and the hub is connected soon after the socket is served again.
TEST_F(OutageSignedInXvfb, StartedWhileTheBackendIsDownTheHubConnectsSoonAfterItComesUp) {
  stop_app(app);
  const auto refuse = [&](bool on) {
    const Json body{{"refuse", on}};
    const auto a = http(port, "POST", "/__control/ws/refuse", &body);
    return a && a->status == 200;
  };
  ASSERT_TRUE(refuse(true));
  const auto frames_before = received()["controlFrames"].size();
  ASSERT_EQ(app.start(x.display, home, {"--automation"}, vars), "");
  const auto refused = [&] { return received().value("refusedSockets", 0); };
  ASSERT_EQ(attach_to_hub(app), "");
  ASSERT_EQ(wait_for_signed_in_hub(*app.wd), "");
  // Down until the hub stands and its own calls have failed.
  ASSERT_TRUE(wait_until([&] { return refused() >= 1; }, 60s)) << "the program never tried the socket";
  std::this_thread::sleep_for(1s);
  EXPECT_FALSE(on_hub(top_bar_shows("Connected"), 1ms)) << text_of(kTopBarChip);
  const auto refused_while_down = refused();
  ASSERT_TRUE(refuse(false));
  const auto back = std::chrono::steady_clock::now();
  const auto since_back = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - back);
  };
  // The socket's first frame: the program is connected, with no action of the page.
  ASSERT_TRUE(wait_until([&] { return received()["controlFrames"].size() > frames_before; }, 60s))
      << "never connected";
  const auto took = since_back();
  ASSERT_TRUE(on_hub(top_bar_shows("Connected"), 60s)) << text_of(kTopBarChip);
  std::cout << "[outage] connected " << took.count() << " ms after the socket was served again, shown after "
            << since_back().count() << " ms (" << refused_while_down << " refused)\n";
  RecordProperty("connect_ms", std::to_string(took.count()));
  // The back-off's next step after an outage of a few seconds.
  EXPECT_LE(took, 5000ms);
  open_chat();
  next_turn_is_heard();
}

TEST_F(OutageSignedInXvfb, AHeldTurnCutByTheOutageEndsInItsErrorAndNoneOfItsAudioReachesTheNextConnection) {
  open_chat();
  ASSERT_TRUE(on_hub(shows_connection("Connected"), 30s)) << connection_text();
  for (const std::string release : {"during the outage", "after the backend is back"}) {
    SCOPED_TRACE("released " + release);
    const auto from = phases_seen();
    const auto before = captured_bytes(received());
    keyboard->ask(true);
    ASSERT_TRUE(wait_until([&] { return captured_bytes(received()) >= before + 8000; }, 30s)) << probe().dump();
    kill_backend();
    ASSERT_TRUE(on_hub(shows_connection("Offline"), 20s)) << connection_text();
    std::this_thread::sleep_for(2s);  // still held: this audio has nowhere to go
    if (release == "during the outage") {
      keyboard->ask(false);
      ASSERT_TRUE(wait_until([&] { return phase_since(from, "error"); }, 20s)) << probe().dump();
      EXPECT_EQ(panel_error(), kAudioLost);
      EXPECT_TRUE(on_hub(shows_connection("Offline"), 1s)) << connection_text();
      ASSERT_TRUE(start_backend());
      reconnect();
    } else {
      ASSERT_TRUE(start_backend());
      reconnect();
      std::this_thread::sleep_for(1s);  // held on the new connection too
      keyboard->ask(false);
      ASSERT_TRUE(wait_until([&] { return phase_since(from, "error"); }, 20s)) << probe().dump();
      EXPECT_EQ(panel_error(), kAudioLost);
      EXPECT_TRUE(on_overlay("return document.querySelector('.concept-state-glyph[data-state=\"error\"]') !== null;"))
          << "the overlay does not show the error";
    }
    EXPECT_FALSE(phase_since(from, "processing")) << probe().dump();
    // Nothing of the cut turn reached the backend that came back: no audio and no commit.
    std::this_thread::sleep_for(2s);
    const auto got = received();
    EXPECT_EQ(captured_bytes(got), 0u) << got["audioFrames"].dump();
    const auto types = control_types(got);
    EXPECT_EQ(std::count(types.begin(), types.end(), "turn.commit"), 0) << got["controlFrames"].dump();
    EXPECT_TRUE(got["turns"].empty()) << got["turns"].dump();

    next_turn_is_heard();
  }
}

}  // namespace
