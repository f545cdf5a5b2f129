// One push-to-talk turn through the whole real program: the test build signs in against the
// fake backend (started by web/test-backend/start.mjs, as `scripts/run` does),
// a private PulseAudio daemon's microphone plays a known tone, XTest holds Ctrl+Space, and
// the backend hears the turn while the hub follows it to the played answer. The launcher's
// own behaviour (backend bound to the program's life, hand-run settings, refusals) is
// checked without an X server.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <numbers>
#include <optional>
#include <string>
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

constexpr double kHz = 440;
constexpr double kLeftAmplitude = 0.5;  // right channel silent: the mono mix is half of it
constexpr int kCaptureRate = 16000;
constexpr auto kElement = "element-6066-11e4-a52e-4f735466cecf";

using Keyboard = kavo::test::XTestKeys;

std::vector<std::string> types_of(const Json& frames) {
  std::vector<std::string> out;
  for (const auto& f : frames)
    if (f.is_object()) out.push_back(f.value("type", std::string()));
  return out;
}

// Bytes of type-1 audio the backend received.
std::size_t captured_bytes(const Json& received) {
  std::size_t n = 0;
  for (const auto& f : received.value("audioFrames", Json::array()))
    if (f.value("type", 0) == 1) n += f.value("bytes", std::size_t{0});
  return n;
}

// --- the launcher on its own -------------------------------------------------------------

std::vector<std::string> launcher_on(int port, std::vector<std::string> program) {
  std::vector<std::string> argv{"node", fake_backend_script(), "--port", std::to_string(port), "--tone", "--"};
  argv.insert(argv.end(), program.begin(), program.end());
  return argv;
}

TEST(LocalBackend, TheBackendLivesAsLongAsItsProgramAndPassesOnItsStatus) {
  TempDir dir;
  const auto go = dir.path() / "go";
  const int port = free_port();
  Child launcher(launcher_on(port, {"sh", "-c", "while [ ! -e \"$0\" ]; do sleep 0.05; done; exit 7", go.string()}),
                 {});
  ASSERT_TRUE(launcher.running());
  ASSERT_TRUE(wait_until([&] { return accepts_connections(port); }, 30s)) << "the backend did not start";
  EXPECT_TRUE(fake_backend_received(port).has_value());
  write_bytes(go, "");
  const auto status = launcher.wait_exit(30s);
  ASSERT_TRUE(status.has_value()) << "the launcher did not end with its program";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 7) << *status;
  EXPECT_FALSE(accepts_connections(port));
}

TEST(LocalBackend, ATermSignalEndsTheProgramThenTheBackend) {
  TempDir dir;
  const auto started = dir.path() / "started", ended = dir.path() / "ended";
  const int port = free_port();
  Child launcher(
      launcher_on(port, {"sh", "-c", "trap ': > \"$1\"; exit 0' TERM; : > \"$0\"; while :; do sleep 0.05; done",
                         started.string(), ended.string()}),
      {});
  ASSERT_TRUE(wait_until([&] { return accepts_connections(port) && fs::exists(started); }, 30s))
      << "the backend or its program did not start";
  ASSERT_EQ(::kill(launcher.pid(), SIGTERM), 0);  // the launcher alone, not its group
  const auto status = launcher.wait_exit(30s);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(fs::exists(ended)) << "the program did not hear the signal";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
  EXPECT_FALSE(accepts_connections(port));
}

TEST(LocalBackend, AProgramThatCannotStartEndsTheBackendToo) {
  const int port = free_port();
  Child launcher(launcher_on(port, {"/nonexistent/kavomate"}), {});
  const auto status = launcher.wait_exit(30s);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 127) << *status;
  EXPECT_FALSE(accepts_connections(port));
}

// A listening socket on 127.0.0.1:`port` for as long as it lives.
class Occupied {
public:
  explicit Occupied(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd_, 1) == 0;
  }
  ~Occupied() { ::close(fd_); }
  Occupied(const Occupied&) = delete;
  Occupied& operator=(const Occupied&) = delete;
  bool ok() const { return ok_; }

private:
  int fd_;
  bool ok_ = false;
};

TEST(LocalBackend, HandRunSettingsKeepTheirPortWhileItIsFreeAndMoveOffABusyOne) {
  TempDir dir;
  const auto out = dir.path() / "local.json";
  const auto from = fs::path(KAVO_SOURCE_DIR) / "web/test-backend/build-settings.test.json";
  const auto write = [&] {
    return output_of({"node", fake_backend_script(), "--write-settings", out.string(), "--from", from.string()}, {})
        .has_value();
  };
  const auto port_of = [&]() -> std::optional<int> {
    const auto json = Json::parse(read_bytes(out), nullptr, false);
    if (!json.is_object()) return std::nullopt;
    const auto backend = loopback_port(json.value("backend_base_url", std::string()));
    if (!backend || json.value("web_login_url", std::string()) != json.value("backend_base_url", std::string()))
      return std::nullopt;
    return backend;
  };

  ASSERT_TRUE(write());
  const auto first = port_of();
  ASSERT_TRUE(first.has_value()) << read_bytes(out);
  // Everything else as in the test build, with each address of its backend's port on the new one.
  const auto follows = [&](int port) {
    auto expected = Json::parse(read_bytes(from));
    const auto base = ":" + std::to_string(loopback_port(expected["backend_base_url"].get<std::string>()).value_or(0));
    for (auto& [key, value] : expected.items()) {
      if (!value.is_string()) continue;
      auto text = value.get<std::string>();
      for (auto at = text.find("127.0.0.1" + base); at != std::string::npos; at = text.find("127.0.0.1" + base, at + 1))
        text.replace(at + 9, base.size(), ":" + std::to_string(port));
      value = text;
    }
    expected["backend_base_url"] = expected["web_login_url"] = "http://127.0.0.1:" + std::to_string(port);
    return expected;
  };
  EXPECT_EQ(Json::parse(read_bytes(out)), follows(*first));

  ASSERT_TRUE(write());
  EXPECT_EQ(port_of(), first);
  // Busy: taken here, or by another program meanwhile (the first choice is the test build's port).
  Occupied busy(*first);
  ASSERT_TRUE(busy.ok() || accepts_connections(*first));
  ASSERT_TRUE(write());
  const auto moved = port_of();
  ASSERT_TRUE(moved.has_value());
  EXPECT_NE(*moved, *first);
  EXPECT_EQ(Json::parse(read_bytes(out)), follows(*moved));

  // A settings file whose backend is not on the loopback is refused before anything listens.
  dir.write("remote.json", R"({"backend_base_url": "https://api.kavomate.example"})");
  EXPECT_FALSE(
      output_of({"node", fake_backend_script(), "--settings", (dir.path() / "remote.json").string()}, {}).has_value());
}

// The refusals the UI has screens and retries for, in the shapes the real backend uses.
TEST(LocalBackend, RefusesWhatTheRealBackendRefuses) {
  const int port = free_port();
  Child launcher({"node", fake_backend_script(), "--port", std::to_string(port), "--tone"}, {});
  ASSERT_TRUE(wait_until([&] { return accepts_connections(port); }, 30s)) << "the backend did not start";
  const Json ticket{{"ticket", "ticket-ok"}};
  const auto signed_in = http(port, "POST", "/test-auth/tickets", &ticket);
  ASSERT_TRUE(signed_in && signed_in->status == 200);
  const std::string bearer = "Bearer " + signed_in->body.value("token", std::string());

  enum class Token { Absent, Valid, Wrong };
  struct Case {
    const char* what;
    const char* method;
    std::string path;
    std::optional<Json> body;
    Token token;
    int status;
  };
  const std::string state(64, 'a');
  const std::vector<Case> cases = {
      {"the access check without a token", "GET", "/api/me/alpha-status", std::nullopt, Token::Absent, 401},
      {"the access check with a wrong token", "GET", "/api/me/alpha-status", std::nullopt, Token::Wrong, 401},
      {"the access check", "GET", "/api/me/alpha-status", std::nullopt, Token::Valid, 200},
      {"WebSocket credentials without a token", "POST", "/api/session/ws-token", Json::object(), Token::Absent, 401},
      {"WebSocket credentials with a wrong token", "POST", "/api/session/ws-token", Json::object(), Token::Wrong, 401},
      {"WebSocket credentials for a stale session", "POST", "/api/session/ws-token", Json{{"session_id", "ws_stale"}},
       Token::Valid, 400},
      {"fresh WebSocket credentials", "POST", "/api/session/ws-token", Json::object(), Token::Valid, 200},
      {"an already redeemed ticket", "POST", "/test-auth/tickets", ticket, Token::Absent, 422},
      {"the login page with a malformed state", "GET", "/desktop-login?state=..%2Fx", std::nullopt, Token::Absent, 400},
      {"the login page", "GET", "/desktop-login?state=" + state, std::nullopt, Token::Absent, 200},
  };
  for (const auto& c : cases) {
    std::map<std::string, std::string> headers;
    if (c.token == Token::Valid) headers["Authorization"] = bearer;
    if (c.token == Token::Wrong) headers["Authorization"] = "Bearer nope";
    const auto answer = http(port, c.method, c.path, c.body ? &*c.body : nullptr, 10s, headers);
    ASSERT_TRUE(answer.has_value()) << c.what;
    EXPECT_EQ(answer->status, c.status) << c.what;
  }
  // A stale session earns fresh credentials with a new id, which are then accepted again.
  const Json fresh = Json::object();
  const auto first = http(port, "POST", "/api/session/ws-token", &fresh, 10s, {{"Authorization", bearer}});
  ASSERT_TRUE(first && first->status == 200);
  const Json again{{"session_id", first->body.value("session_id", std::string())}};
  const auto resumed = http(port, "POST", "/api/session/ws-token", &again, 10s, {{"Authorization", bearer}});
  ASSERT_TRUE(resumed.has_value());
  EXPECT_EQ(resumed->status, 200);
  EXPECT_EQ(resumed->body.value("session_id", std::string()), again["session_id"]);
}

// --- the whole program -------------------------------------------------------------------

// How many logged voice events begin with `prefix`.
std::size_t events_starting(const Json& view, const std::string& prefix) {
  std::size_t n = 0;
  for (const auto& e : view.value("events", Json::array()))
    if (e.is_string() && e.get<std::string>().rfind(prefix, 0) == 0) ++n;
  return n;
}

// The position of the first logged voice event that begins with `prefix`; -1 when none.
long first_event(const Json& view, const std::string& prefix) {
  const auto events = view.value("events", Json::array());
  for (std::size_t i = 0; i < events.size(); ++i)
    if (events[i].is_string() && events[i].get<std::string>().rfind(prefix, 0) == 0) return static_cast<long>(i);
  return -1;
}

// The press id of the `n`th press (from 0) the hub turned into a turn start; empty before that.
std::string started_press(const Json& view, std::size_t n) {
  const std::string head = "keydown press_id=";
  for (const auto& e : view.value("events", Json::array())) {
    const auto text = e.is_string() ? e.get<std::string>() : "";
    if (text.rfind(head, 0) != 0 || n-- > 0) continue;
    return text.substr(head.size(), text.find(' ', head.size()) - head.size());
  }
  return {};
}

// What the speakers' monitor heard while it was recorded: mono s16le at 48 kHz.
class MonitorRecording {
public:
  explicit MonitorRecording(const PulseDaemon& daemon)
      : rec_({"sh", "-c", "exec parec --device=speakers.monitor --format=s16le --rate=48000 --channels=1 --raw > \"$0\"",
              (dir_.path() / "played.raw").string()},
             {{"PULSE_SERVER", daemon.server()}, {"HOME", (daemon.dir() / "home").string()}}) {}
  bool running() const { return rec_.running(); }
  std::vector<std::int16_t> samples() const {
    const auto bytes = read_bytes(dir_.path() / "played.raw");
    std::vector<std::int16_t> out(bytes.size() / 2);
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
  }
  double seconds() const { return static_cast<double>(samples().size()) / 48000.0; }
  // Seconds of the recording in 10 ms blocks whose peak is above 2 % of full scale.
  double sounding_seconds() const {
    const auto all = samples();
    std::size_t blocks = 0;
    for (std::size_t at = 0; at + 480 <= all.size(); at += 480) {
      int peak = 0;
      for (std::size_t i = at; i < at + 480; ++i) peak = std::max(peak, std::abs(static_cast<int>(all[i])));
      if (peak > 655) ++blocks;
    }
    return static_cast<double>(blocks) * 0.01;
  }

private:
  TempDir dir_;
  Child rec_;
};

class PushToTalkSignedInXvfb : public ::testing::Test {
protected:
  void SetUp() override {
    if (settings::kAuthProvider != "test") GTEST_SKIP() << "this build signs in with the hosted service";
    ASSERT_EQ(claim_backend_port(settings::kBackendBaseUrl, port), "");
    daemon.emplace(two_mics_and_speakers());
    ASSERT_TRUE(daemon->ready()) << "no PulseAudio daemon";
    daemon->feed_sine(daemon->dir() / "mic0.fifo", kHz, kLeftAmplitude);
    ASSERT_TRUE(x.start()) << "Xvfb did not start";
    vars = opener.vars();
    vars["PULSE_SERVER"] = daemon->server();
    app.launcher = fake_backend_launcher();
  }

  bool wait_for_page(const std::string& script, std::chrono::milliseconds timeout = 30s) {
    return wait_until([&] { return app.wd->run(script) == Json(true); }, timeout);
  }
  Json probe() { return app.wd->run("return window.__KAVO_TURN_PROBE__ ? window.__KAVO_TURN_PROBE__() : null;"); }
  // What the backend received; an empty record while it does not answer.
  Json received() {
    return fake_backend_received(port).value_or(
        Json{{"controlFrames", Json::array()}, {"audioFrames", Json::array()}, {"turns", Json::array()}});
  }

  // Starts the program through the launcher and signs in with the seeded ticket.
  // `before` runs once the backend listens, before the sign-in.
  void sign_in(const std::function<void()>& before = {}) {
    ASSERT_EQ(app.start(x.display, home, {"--automation"}, vars), "");
    ASSERT_TRUE(accepts_connections(port)) << "the launcher started the program before its backend";
    if (before) before();
    ASSERT_EQ(attach_to_hub(app), "");
    ASSERT_EQ(wait_for_sign_in_screen(*app.wd), "");
    // The browser's part: the backend's login page, asked for the state of the page the
    // program opened (at the login site of the build), hands back a deep link.
    ASSERT_EQ(sign_in_through_login_page(*app.wd, opener, port, program_env(home, x.display, vars)), "");
    ASSERT_TRUE(wait_for_page("return document.querySelector('[data-kavo-root=\"hub\"]') !== null;", 60s))
        << "not signed in";
  }

  // Holds Ctrl+Space until the hub has made its `n`th turn start (from 0) and two seconds
  // of the microphone have reached the backend, then lets go; the turn's press id.
  std::string hold_turn(Keyboard& keyboard, std::size_t n) {
    const auto before = captured_bytes(received());
    // The hub listens for the hotkey a moment after it stands: a press it missed is let go
    // and, once the hub has heard that release, made again.
    std::string press;
    for (int attempt = 0; attempt < 5 && press.empty(); ++attempt) {
      const auto releases = events_starting(probe(), "hotkey-released recv");
      keyboard.key(XK_Control_L, true);
      keyboard.key(XK_space, true);
      if (wait_until([&] { return !(press = started_press(probe(), n)).empty(); }, 5s)) break;
      keyboard.key(XK_space, false);
      keyboard.key(XK_Control_L, false);
      wait_until([&] { return events_starting(probe(), "hotkey-released recv") > releases; }, 5s);
    }
    EXPECT_FALSE(press.empty()) << probe().dump();
    if (press.empty()) return press;
    const bool heard = wait_until([&] { return captured_bytes(received()) >= before + 2 * kCaptureRate; }, 60s);
    keyboard.key(XK_space, false);
    keyboard.key(XK_Control_L, false);
    EXPECT_TRUE(heard) << received().dump() << "\n" << probe().dump();
    return press;
  }

  // Waits until the backend has primed the session of the signed-in hub.
  void wait_for_session_start(std::size_t count = 1) {
    ASSERT_TRUE(wait_until(
        [&] {
          const auto types = types_of(received()["controlFrames"]);
          return static_cast<std::size_t>(std::count(types.begin(), types.end(), "session.start")) >= count;
        },
        60s))
        << received().dump();
  }

  // A click of the element `css` through WebDriver.
  void click(const std::string& css) {
    const auto found = app.wd->call("POST", "/element", {{"using", "css selector"}, {"value", css}});
    ASSERT_TRUE(found.is_object() && found.contains(kElement)) << css << ": " << found.dump();
    const auto answer = app.wd->call("POST", "/element/" + found[kElement].get<std::string>() + "/click");
    ASSERT_TRUE(answer.is_null()) << "click " << css << ": " << answer.dump();
  }

  // Opens the profile menu of the hub's sidebar once the splash has left the hub.
  void open_profile_menu(const std::string& then_shown) {
    ASSERT_EQ(wait_for_signed_in_hub(*app.wd), "");
    click("[data-profile-menu-trigger]");
    ASSERT_TRUE(wait_for_page("return document.querySelector(" + Json(then_shown).dump() + ") !== null;"))
        << app.wd->run("return document.body.textContent;").dump();
  }


  // Opens the hotkey settings and starts the capture of the push-to-talk key, as a double
  // click on its badge does.
  void capture_ask_key() {
    open_profile_menu(kAskBadge);
    app.wd->run(std::string("document.querySelector('") + kAskBadge +
                "').dispatchEvent(new MouseEvent('dblclick', {bubbles: true}));");
    ASSERT_TRUE(wait_for_page("return document.querySelector('.hotkey-row.is-capture[data-action=\"ask\"]') !== null;"))
        << "the capture did not start";
  }
  static constexpr auto kAskBadge = ".hotkey-row[data-action=\"ask\"] .hotkey-badge";

  std::optional<PulseDaemon> daemon;
  Xvfb x;
  Environment home;
  StandInOpener opener;
  std::map<std::string, std::string> vars;
  TargetedApp app;
  int port = 0;
};

// Two turns in a row: the second proves the first left the hub ready for the next press.
TEST_F(PushToTalkSignedInXvfb, CtrlSpaceTurnsReachTheBackendAndTheHubPlaysEachAnswer) {
  sign_in();
  ASSERT_TRUE(probe().is_object()) << "the test build has no turn probe";
  // Wired: the hub primes the backend session once the native client holds credentials.
  wait_for_session_start();
  Keyboard keyboard(x.display);
  ASSERT_TRUE(keyboard.ok());

  for (std::size_t n = 0; n < 2; ++n) {
    SCOPED_TRACE("turn " + std::to_string(n));
    const auto press = hold_turn(keyboard, n);
    ASSERT_FALSE(press.empty());

    ASSERT_TRUE(wait_until([&] { return received()["turns"].size() == n + 1; }, 30s)) << probe().dump();
    const auto got = received();
    const auto types = types_of(got["controlFrames"]);
    ASSERT_EQ(static_cast<std::size_t>(std::count(types.begin(), types.end(), "turn.start")), n + 1)
        << got["controlFrames"].dump();
    const auto start = std::find(types.rbegin(), types.rend(), "turn.start").base() - 1;  // this turn's
    EXPECT_NE(std::find(types.begin(), start, "session.start"), start) << "no session start before the turn";
    EXPECT_NE(std::find(start, types.end(), "turn.commit"), types.end()) << "no commit after the turn's start";
    EXPECT_EQ(got["controlFrames"][start - types.begin()].value("press_id", std::string()), press);

    const auto& turn = got["turns"][n];
    EXPECT_EQ(turn.value("press_id", std::string()), press);
    const auto& facts = turn["heard"];
    EXPECT_GE(facts.value("duration_ms", 0), 1000) << facts.dump();
    EXPECT_NEAR(facts.value("hz", 0.0), kHz, kHz * 0.05) << facts.dump();
    EXPECT_NEAR(facts.value("rms", 0.0), kLeftAmplitude / 2 / std::numbers::sqrt2, 0.03) << facts.dump();
    EXPECT_GT(turn["answer_audio"].value("bytes", 0), 0);

    // The hub reached the answer, spoke it and came back to idle once its playback drained.
    const auto answer = turn.value("answer", std::string());
    EXPECT_NE(answer.find("440 hertz"), std::string::npos) << answer;
    ASSERT_TRUE(wait_until([&] { return probe().value("answer", std::string()) == answer; }, 30s)) << probe().dump();
    ASSERT_TRUE(wait_until([&] { return events_starting(probe(), "tts.done playback-complete") == n + 1; }, 30s))
        << probe().dump();
    EXPECT_TRUE(wait_until([&] { return probe().value("phase", std::string()) == "idle"; }, 30s)) << probe().dump();
  }
  const auto view = probe();
  const std::vector<std::string> phases = view.value("phases", std::vector<std::string>{});
  // Each turn listened, then spoke its answer. The backend's idle answer to a press's
  // session start can come after the hub's own "listening", and its "listening" follows.
  std::vector<std::string> spoken;
  for (const auto& p : phases)
    if ((p == "listening" || p == "speaking") && (spoken.empty() || spoken.back() != p)) spoken.push_back(p);
  EXPECT_EQ(spoken, (std::vector<std::string>{"listening", "speaking", "listening", "speaking"})) << view.dump();
  ASSERT_FALSE(phases.empty());
  EXPECT_EQ(phases.back(), "idle");
  app.wd->end();
}

// The backend says idle right after its last answer audio: the hub stays "speaking" until
// the speakers have played the answer out, so a press in that time is a barge-in.
TEST_F(PushToTalkSignedInXvfb, TheHubSpeaksUntilTheAnswerHasPlayedOutThroughTheSpeakers) {
  MonitorRecording played(*daemon);
  ASSERT_TRUE(played.running());
  sign_in();
  wait_for_session_start();
  Keyboard keyboard(x.display);
  ASSERT_TRUE(keyboard.ok());
  ASSERT_FALSE(hold_turn(keyboard, 0).empty());
  ASSERT_TRUE(wait_until([&] { return received()["turns"].size() == 1; }, 30s)) << probe().dump();
  const auto audio = received()["turns"][0]["answer_audio"];
  const double answer_seconds = audio.value("bytes", 0.0) / 2 / audio.value("sample_rate", 22050.0);
  ASSERT_GT(answer_seconds, 0);
  ASSERT_TRUE(wait_until([&] { return events_starting(probe(), "tts.done playback-complete") == 1; }, 60s))
      << probe().dump();
  const auto view = probe();
  const auto deferred = first_event(view, "backend turn.phase=idle DEFERRED");
  const auto drained = first_event(view, "tts.done playback-complete: ring drained, speaking→idle");
  EXPECT_GE(deferred, 0) << "the backend's idle was taken while the answer still played: " << view.dump();
  EXPECT_GT(drained, deferred) << view.dump();
  EXPECT_TRUE(wait_until([&] { return probe().value("phase", std::string()) == "idle"; }, 30s)) << probe().dump();
  // The speakers played the whole answer.
  EXPECT_TRUE(wait_until([&] { return played.sounding_seconds() >= answer_seconds * 0.6; }, 30s))
      << played.sounding_seconds() << " s of " << answer_seconds << " s";
  app.wd->end();
}

// A question asked while the previous answer is spoken: the old answer stops, and the new
// question reaches the backend, is answered and shown, whether the backend names the
// cancelled turn in its acknowledgement or only echoes the cancel.
class AskingOverTheAnswerSignedInXvfb : public PushToTalkSignedInXvfb, public ::testing::WithParamInterface<std::string> {};

TEST_P(AskingOverTheAnswerSignedInXvfb, TheSecondQuestionIsCommittedAnsweredAndShown) {
  app.launcher = fake_backend_launcher();
  app.launcher.insert(app.launcher.end() - 1, {"--cancel-ack", GetParam()});
  sign_in();
  wait_for_session_start();
  Keyboard keyboard(x.display);
  ASSERT_TRUE(keyboard.ok());
  const auto first = hold_turn(keyboard, 0);
  ASSERT_FALSE(first.empty());
  ASSERT_TRUE(wait_until([&] { return received()["turns"].size() == 1; }, 30s)) << probe().dump();
  ASSERT_TRUE(wait_until([&] { return probe().value("phase", std::string()) == "speaking"; }, 30s)) << probe().dump();

  const auto second = hold_turn(keyboard, 1);
  ASSERT_FALSE(second.empty());
  ASSERT_TRUE(wait_until([&] { return received()["turns"].size() == 2; }, 30s)) << probe().dump() << received().dump();
  const auto got = received();
  EXPECT_EQ(got["turns"][1].value("press_id", std::string()), second);
  // The cancel named the answered press.
  bool named = false;
  for (const auto& f : got["controlFrames"])
    named = named || (f.value("type", std::string()) == "turn.cancel" && f.value("press_id", std::string()) == first);
  EXPECT_TRUE(named) << got["controlFrames"].dump();
  // The hub shows the second answer and ends the turn as usual.
  ASSERT_TRUE(wait_until([&] { return events_starting(probe(), "response_text received") >= 2; }, 30s)) << probe().dump();
  EXPECT_EQ(probe().value("answer", std::string()), got["turns"][1].value("answer", std::string()));
  EXPECT_TRUE(wait_until([&] { return probe().value("phase", std::string()) == "idle"; }, 60s)) << probe().dump();
  app.wd->end();
}

INSTANTIATE_TEST_SUITE_P(BackendForms, AskingOverTheAnswerSignedInXvfb, ::testing::Values("named", "echo"));

// Voice answers turned off in the profile menu: the answer arrives with its audio, the hub
// never speaks, and the speakers stay silent.
TEST_F(PushToTalkSignedInXvfb, WithVoiceAnswersOffTheAnswerAudioIsNeverPlayed) {
  MonitorRecording played(*daemon);
  ASSERT_TRUE(played.running());
  sign_in();
  wait_for_session_start();
  open_profile_menu("[data-overlay-setting=\"voice\"]");
  click("[data-overlay-setting=\"voice\"]");
  ASSERT_TRUE(wait_for_page("return document.querySelector('[data-overlay-setting=\"voice\"]').checked === false;"));
  // Escape closes the menu: the turn's keys then go to no field of it.
  app.wd->press_keys({"\xEE\x80\x8C"});
  ASSERT_TRUE(wait_for_page("return document.querySelector('[data-profile-popover]') === null;"));
  Keyboard keyboard(x.display);
  ASSERT_TRUE(keyboard.ok());
  ASSERT_FALSE(hold_turn(keyboard, 0).empty());
  ASSERT_TRUE(wait_until([&] { return received()["turns"].size() == 1; }, 30s)) << probe().dump();
  const auto audio = received()["turns"][0]["answer_audio"];
  const double answer_seconds = audio.value("bytes", 0.0) / 2 / audio.value("sample_rate", 22050.0);
  ASSERT_GT(answer_seconds, 0);
  ASSERT_TRUE(wait_until([&] { return first_event(probe(), "tts.done endStream") >= 0; }, 60s)) << probe().dump();
  EXPECT_TRUE(wait_until([&] { return probe().value("phase", std::string()) == "idle"; }, 30s)) << probe().dump();
  const auto view = probe();
  const std::vector<std::string> phases = view.value("phases", std::vector<std::string>{});
  EXPECT_EQ(std::count(phases.begin(), phases.end(), "speaking"), 0) << view.dump();
  EXPECT_GE(first_event(view, "tts-chunk dropped: voiceAnswerEnabled=false"), 0) << view.dump();
  // Recorded long enough for the answer and the monitor's lag, the speakers stayed silent.
  const double until = played.seconds() + answer_seconds + 3;
  ASSERT_TRUE(wait_until([&] { return played.seconds() >= until; }, 60s));
  EXPECT_EQ(played.sounding_seconds(), 0);
  app.wd->end();
}

// Signing out unmounts the hub; the hub of the next sign-in in the same run hears the hotkey.
TEST_F(PushToTalkSignedInXvfb, AfterSigningOutAndInAgainCtrlSpaceStartsATurn) {
  sign_in();
  wait_for_session_start();
  open_profile_menu("[data-profile-action=\"sign_out\"]");
  click("[data-profile-action=\"sign_out\"]");
  ASSERT_EQ(wait_for_sign_in_screen(*app.wd), "");
  ASSERT_EQ(sign_in_through_login_page(*app.wd, opener, port, program_env(home, x.display, vars)), "");
  ASSERT_TRUE(wait_for_page("return document.querySelector('[data-kavo-root=\"hub\"]') !== null;", 60s))
      << "not signed in again";
  Keyboard keyboard(x.display);
  ASSERT_TRUE(keyboard.ok());
  const auto press = hold_turn(keyboard, 0);
  ASSERT_FALSE(press.empty()) << "the hub of the second sign-in did not hear the hotkey";
  ASSERT_TRUE(wait_until([&] { return received()["turns"].size() == 1; }, 30s)) << probe().dump();
  EXPECT_EQ(received()["turns"][0].value("press_id", std::string()), press);
  app.wd->end();
}

// The hub's page dies while it captures a new key: the keyboard is given back at once.
TEST_F(PushToTalkSignedInXvfb, AHubPageThatDiesDuringCaptureGivesTheKeyboardBack) {
  sign_in();
  capture_ask_key();
  OtherProgram other(x.display);
  ASSERT_TRUE(other.ok());
  Keyboard keyboard(x.display);
  ASSERT_TRUE(keyboard.ok());
  const auto killed_at = std::chrono::steady_clock::now();
  const auto killed = web_processes(app.app.pid());
  ASSERT_FALSE(killed.empty()) << "no web process below the program";
  for (const pid_t pid : killed) ASSERT_EQ(::kill(pid, SIGKILL), 0);
  std::optional<std::chrono::milliseconds> reached;
  wait_until(
      [&] {
        keyboard.key(XK_k, true);
        keyboard.key(XK_k, false);
        if (other.received().first == 0) return false;
        reached = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - killed_at);
        return true;
      },
      30s);
  ASSERT_TRUE(reached.has_value()) << "the keyboard stayed grabbed after the hub's page died";
  EXPECT_LE(*reached, 1000ms);
}

// AZERTY with the hub focused: the binding names the letter the key types, and that key
// starts a turn, not the one at the letter's US place.
TEST_F(PushToTalkSignedInXvfb, UnderAzertyTheLetterOfTheBindingStartsATurnInTheFocusedHub) {
  sign_in();
  wait_for_session_start();
  ASSERT_TRUE(output_of({"setxkbmap", "-display", x.display, "fr"}, {}));
  ASSERT_TRUE(wait_until(
      [&] {
        return output_of({"setxkbmap", "-display", x.display, "-query"}, {}).value_or("").find("fr") !=
               std::string::npos;
      },
      10s));
  ASSERT_TRUE(output_of({"xdotool", "search", "--onlyvisible", "--name", "^Kavo Hub$", "windowfocus", "--sync"},
                        {{"DISPLAY", x.display}}));
  ASSERT_TRUE(wait_for_page("return document.hasFocus();")) << "the hub has no focus";
  Display* d = XOpenDisplay(x.display.c_str());
  ASSERT_NE(d, nullptr);
  const unsigned labelled_z = keycode_named(d, "AD02");  // the US W place
  const unsigned labelled_w = keycode_named(d, "AB01");  // the US Z place
  ASSERT_TRUE(labelled_z != 0 && labelled_w != 0);
  const auto alt_with = [&](unsigned code, bool down) {
    if (down) XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_Alt_L), True, CurrentTime);
    XTestFakeKeyEvent(d, code, down ? True : False, CurrentTime);
    if (!down) XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_Alt_L), False, CurrentTime);
    XSync(d, False);
  };

  capture_ask_key();
  alt_with(labelled_z, true);
  alt_with(labelled_z, false);
  ASSERT_TRUE(wait_for_page(std::string("const b = document.querySelector('") + kAskBadge +
                            "'); return !!b && b.textContent.trim() === 'Alt + Z';"))
      << app.wd->run("return document.querySelector('.hotkey-row[data-action=\"ask\"]').textContent;").dump();
  app.wd->run("document.activeElement && document.activeElement.blur();");

  // The key at the US Z place types W here: no turn.
  alt_with(labelled_w, true);
  alt_with(labelled_w, false);
  alt_with(labelled_z, true);
  const bool started = wait_until([&] { return !started_press(probe(), 0).empty(); }, 30s);
  alt_with(labelled_z, false);
  ASSERT_TRUE(started) << probe().dump();
  EXPECT_EQ(events_starting(probe(), "keydown press_id="), 1u) << probe().dump();
  XCloseDisplay(d);
}

// Another machine synced a bare letter as the push-to-talk key: this machine keeps its own,
// and typing that letter starts no turn.
TEST_F(PushToTalkSignedInXvfb, ASyncedBareLetterDoesNotBecomeThePushToTalkKey) {
  const Json synced{{"entries",
                     {{{"key", "kavo.hotkey_prefs.v1"},
                       {"value", {{"schema_version", 1}, {"ask_combo", "KeyW"}, {"stop_combo", "Ctrl+F9"},
                                  {"cycle_combo", "Alt+KeyB"}}},
                       {"version", 3},
                       {"updated_at", 4102444800000}}}}};
  sign_in([&] {
    const Json force{{"method", "GET"}, {"status", 200}, {"body", synced}, {"times", 1}};
    const auto a = http(port, "POST", "/__control/client-state/force", &force);
    ASSERT_TRUE(a && a->status == 200);
  });
  wait_for_session_start();
  open_profile_menu(kAskBadge);
  const auto badge_of = [&](const std::string& action) {
    const auto t = app.wd->run("const b = document.querySelector('.hotkey-row[data-action=\"" + action +
                               "\"] .hotkey-badge'); return b ? b.textContent.trim() : null;");
    return t.is_string() ? t.get<std::string>() : t.dump();
  };
  // The rest of the synced value was taken.
  ASSERT_TRUE(wait_until([&] { return badge_of("stop") == "Ctrl + F9"; }, 30s)) << badge_of("stop");
  EXPECT_EQ(badge_of("ask"), "Ctrl + Space");

  OtherProgram other(x.display);
  ASSERT_TRUE(other.ok());
  Keyboard keyboard(x.display);
  ASSERT_TRUE(keyboard.ok());
  for (int i = 0; i < 3; ++i) {
    keyboard.key(XK_w, true);
    keyboard.key(XK_w, false);
  }
  // Typed into the other program, and not heard as a hotkey.
  ASSERT_TRUE(wait_until([&] { return other.received().first == 3; }, 30s)) << other.received().first;
  // This machine's key still starts a turn, the first of the session.
  keyboard.key(XK_Control_L, true);
  keyboard.key(XK_space, true);
  const bool started = wait_until([&] { return !started_press(probe(), 0).empty(); }, 30s);
  keyboard.key(XK_space, false);
  keyboard.key(XK_Control_L, false);
  ASSERT_TRUE(started) << probe().dump();
  EXPECT_EQ(events_starting(probe(), "hotkey-pressed recv"), 1u) << probe().dump();
  EXPECT_EQ(events_starting(probe(), "keydown press_id="), 1u) << probe().dump();
}

}  // namespace
