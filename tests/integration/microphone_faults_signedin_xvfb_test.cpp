// Microphones that go away, through the whole real program: the test build signs in
// against the fake backend, a private PulseAudio daemon's one microphone is unloaded
// and loaded again, or its server killed and started again, and XTest holds Ctrl+Space.
// While the microphone is gone a press ends in the error the hub shows in its turn state
// and the overlay in its card; once it is back the pre-roll runs again by itself and the
// next turn reaches the backend. With no microphone at all when the program starts, the
// pre-roll starts once one is plugged in.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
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

std::string lone_mic_module(const std::string& dir) {
  return "module-pipe-source source_name=mic0 file=" + dir +
         "/mic0.fifo format=s16le rate=48000 channels=2 source_properties=device.description=Mic";
}

using Keyboard = kavo::test::XTestKeys;

std::size_t captured_bytes(const Json& received) {
  std::size_t n = 0;
  for (const auto& f : received.value("audioFrames", Json::array()))
    if (f.value("type", 0) == 1) n += f.value("bytes", std::size_t{0});
  return n;
}

class MicrophoneFaultsSignedInXvfb : public ::testing::Test {
protected:
  void SetUp() override {
    if (settings::kAuthProvider != "test") GTEST_SKIP() << "this build signs in with the hosted service";
    ASSERT_EQ(claim_backend_port(settings::kBackendBaseUrl, port), "");
    std::vector<std::string> script{
        "load-module module-null-sink sink_name=speakers rate=48000 channels=2 "
        "sink_properties=device.description=Speakers",
        "set-default-sink speakers",
    };
    if (!no_microphone_at_start()) {
      script.push_back("load-module " + lone_mic_module("{dir}"));
      script.push_back("set-default-source mic0");
    }
    daemon.emplace(script);
    ASSERT_TRUE(daemon->ready()) << "no PulseAudio daemon";
    daemon->feed_sine(daemon->dir() / "mic0.fifo", 440, 0.5);
    ASSERT_TRUE(x.start()) << "Xvfb did not start";
    vars = opener.vars();
    vars["PULSE_SERVER"] = daemon->server();
    app.launcher = fake_backend_launcher();
  }

  static bool no_microphone_at_start() {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    return name.find("NoMicrophoneAtStart") != std::string::npos;
  }
  void load_microphone() {
    std::vector<std::string> load{"load-module"};
    std::istringstream words(lone_mic_module(daemon->dir().string()));
    for (std::string w; words >> w;) load.push_back(w);
    ASSERT_TRUE(daemon->pactl(load));
    ASSERT_TRUE(daemon->pactl({"set-default-source", "mic0"}));
  }

  bool on_page(const std::string& url, const std::string& script, std::chrono::milliseconds timeout = 30s) {
    return wait_until([&] { return app.wd->find_page(url) && app.wd->run(script) == Json(true); }, timeout);
  }
  Json hub_probe() {
    if (!app.wd->find_page(kHub)) return nullptr;
    return app.wd->run("return window.__KAVO_TURN_PROBE__ ? window.__KAVO_TURN_PROBE__() : null;");
  }
  Json received() {
    return fake_backend_received(port).value_or(Json{{"audioFrames", Json::array()}, {"turns", Json::array()}});
  }
  std::size_t record_streams() const {
    const auto outputs = daemon->pactl({"list", "short", "source-outputs"});
    return outputs ? static_cast<std::size_t>(std::count(outputs->begin(), outputs->end(), '\n')) : 0;
  }
  void sign_in() {
    ASSERT_EQ(app.start(x.display, home, {"--automation"}, vars), "");
    ASSERT_EQ(attach_to_hub(app), "");
    ASSERT_EQ(wait_for_sign_in_screen(*app.wd), "");
    ASSERT_EQ(sign_in_through_login_page(*app.wd, opener, port, program_env(home, x.display, vars)), "");
    ASSERT_TRUE(on_page(kHub, "return document.querySelector('[data-kavo-root=\"hub\"]') !== null;", 60s))
        << "not signed in";
  }
  // The hub's phase once it has one of `phases`.
  std::string hub_phase_in(const std::vector<std::string>& phases, std::chrono::milliseconds timeout = 20s) {
    std::string phase;
    wait_until(
        [&] {
          const auto probe = hub_probe();
          phase = probe.is_object() ? probe.value("phase", std::string()) : "";
          return std::find(phases.begin(), phases.end(), phase) != phases.end();
        },
        timeout);
    return phase;
  }

  // The hub's workspace chat with its player settings open.
  void open_settings_panel() {
    ASSERT_TRUE(on_page(kHub,
                        "if (!document.querySelector('.kavo-chat__connection')) document.querySelector('.kavo-hub-sidebar "
                        "[aria-label=\"Open Kavo chat\"]')?.click(); return document.querySelector('.kavo-chat__connection') !== null;"))
        << "no chat";
    ASSERT_TRUE(on_page(kHub,
                        "if (!document.querySelector('.kavo-audio-panel')) document.querySelector('[data-testid=\"chat-settings-button\"]')"
                        ".click(); return document.querySelector('.kavo-audio-panel') !== null;"))
        << "no settings panel";
  }
  // The text of the first element matching `selector` on the hub, or "" when there is none.
  std::string hub_text(const std::string& selector) {
    if (!app.wd->find_page(kHub)) return "";
    const auto t = app.wd->run("const e = document.querySelector(" + Json(selector).dump() + "); return e ? e.textContent.trim() : '';");
    return t.is_string() ? t.get<std::string>() : "";
  }
  void unload_microphone() {
    const auto modules = daemon->pactl({"list", "short", "modules"});
    ASSERT_TRUE(modules);
    std::istringstream in(*modules);
    std::string index;
    for (std::string line; std::getline(in, line);)
      if (line.find("source_name=mic0") != std::string::npos) index = line.substr(0, line.find('\t'));
    ASSERT_TRUE(daemon->pactl({"unload-module", index}));
  }

  std::optional<PulseDaemon> daemon;
  Xvfb x;
  Environment home;
  StandInOpener opener;
  std::map<std::string, std::string> vars;
  TargetedApp app;
  int port = 0;
};

TEST_F(MicrophoneFaultsSignedInXvfb, AMissingMicrophoneShowsItsErrorAndTheNextTurnWorksOnceItIsBack) {
  sign_in();
  Keyboard keyboard(x.display);
  ASSERT_TRUE(keyboard.ok());
  // The hub runs its pre-roll on the one microphone.
  ASSERT_TRUE(wait_until([&] { return record_streams() == 1; }, 60s)) << "no pre-roll stream";

  for (const std::string fault : {"source unloaded", "server restarted"}) {
    SCOPED_TRACE(fault);
    if (fault == "source unloaded") {
      ASSERT_NO_FATAL_FAILURE(unload_microphone());
    } else {
      daemon->kill();
    }
    ASSERT_TRUE(wait_until([&] { return record_streams() == 0; }, 20s));

    // A press while it is gone: the hub's turn ends in its error (the backend's answer to
    // the turn's cancel then makes it idle), and the overlay shows the error.
    const auto phases_before = hub_probe().value("phases", Json::array()).size();
    keyboard.ask(true);
    const bool failed = wait_until(
        [&] {
          const auto phases = hub_probe().value("phases", Json::array());
          for (std::size_t i = phases_before; i < phases.size(); ++i)
            if (phases[i] == "error") return true;
          return false;
        },
        20s);
    EXPECT_TRUE(failed) << hub_probe().dump();
    EXPECT_TRUE(on_page(kOverlay, "return document.querySelector('.concept-state-glyph[data-state=\"error\"]') !== null;"))
        << "the overlay does not show the error";
    keyboard.ask(false);
    const auto probe = hub_probe();
    bool told = false;
    for (const auto& e : probe.value("events", Json::array()))
      told = told || (e.is_string() && e.get<std::string>().find("audio error: ") != std::string::npos);
    EXPECT_TRUE(told) << probe.dump();
    EXPECT_EQ(hub_phase_in({"idle"}), "idle") << "the failed turn did not end";

    // Back: the pre-roll comes back by itself and a turn reaches the backend.
    if (fault == "source unloaded") {
      load_microphone();
    } else {
      ASSERT_TRUE(daemon->restart());
    }
    ASSERT_TRUE(wait_until([&] { return record_streams() == 1; }, 20s)) << "the pre-roll did not come back";
    const auto before = captured_bytes(received());
    const auto turns = received().value("turns", Json::array()).size();
    keyboard.ask(true);
    const bool heard = wait_until([&] { return captured_bytes(received()) >= before + 16000; }, 30s);
    keyboard.ask(false);
    EXPECT_TRUE(heard) << hub_probe().dump();
    EXPECT_TRUE(on_page(kOverlay, "return document.querySelector('.concept-state-glyph[data-state=\"error\"]') === null;"))
        << "the overlay kept the error into the next turn";
    // The backend took the whole turn (its spoken answer is not waited for: after a
    // restart of the sound server the page's playback is its own matter).
    EXPECT_TRUE(wait_until([&] { return received().value("turns", Json::array()).size() == turns + 1; }, 30s))
        << hub_probe().dump();
  }
  app.wd->end();
}

// How many logged voice events of the hub begin with `prefix`.
std::size_t events_starting(const Json& view, const std::string& prefix) {
  std::size_t n = 0;
  for (const auto& e : view.value("events", Json::array()))
    if (e.is_string() && e.get<std::string>().rfind(prefix, 0) == 0) ++n;
  return n;
}

// The page's answer audio plays into a stream of the sound server; once that server was
// killed the stream never drains again (and the web process cannot open another), so the
// answers count as played and each turn still ends in idle.
TEST_F(MicrophoneFaultsSignedInXvfb, AfterTheSoundServerRestartsTheAnswersPlayOutAndTheHubReturnsToIdle) {
  sign_in();
  Keyboard keyboard(x.display);
  ASSERT_TRUE(keyboard.ok());
  ASSERT_TRUE(wait_until([&] { return record_streams() == 1; }, 60s)) << "no pre-roll stream";
  // The hub hears the hotkey a moment after it applied the bindings.
  ASSERT_TRUE(wait_until([&] { return events_starting(hub_probe(), "hotkey startup apply") == 1; }, 30s));
  std::this_thread::sleep_for(1s);
  // Holds a turn until a second of it reached the backend; then its answer plays out.
  const auto turn = [&](std::size_t n) {
    const auto before = captured_bytes(received());
    keyboard.ask(true);
    const bool heard = wait_until([&] { return captured_bytes(received()) >= before + 32000; }, 30s);
    keyboard.ask(false);
    ASSERT_TRUE(heard) << hub_probe().dump();
    ASSERT_TRUE(wait_until([&] { return received().value("turns", Json::array()).size() == n + 1; }, 30s))
        << hub_probe().dump();
    EXPECT_TRUE(wait_until([&] { return events_starting(hub_probe(), "tts.done playback-complete") == n + 1; }, 20s))
        << "the answer never drained: " << hub_probe().dump();
    EXPECT_EQ(hub_phase_in({"idle"}, 20s), "idle");
  };
  turn(0);

  daemon->kill();
  ASSERT_TRUE(daemon->restart());
  ASSERT_TRUE(wait_until([&] { return record_streams() == 1; }, 20s)) << "the pre-roll did not come back";
  for (std::size_t n = 1; n < 3; ++n) {
    SCOPED_TRACE("turn " + std::to_string(n) + " after the restart");
    turn(n);
  }
  app.wd->end();
}

TEST_F(MicrophoneFaultsSignedInXvfb, WithNoMicrophoneAtStartThePreRollStartsOnceOneIsPluggedIn) {
  sign_in();
  // The hub asked for its pre-roll and got no device: no stream.
  ASSERT_EQ(hub_phase_in({"idle"}, 30s), "idle") << hub_probe().dump();
  std::this_thread::sleep_for(2s);
  ASSERT_EQ(record_streams(), 0u);

  load_microphone();
  EXPECT_TRUE(wait_until([&] { return record_streams() == 1; }, 20s)) << "the pre-roll did not start";
  // It is the pre-roll (a turn's stream would end with the turn) and a turn rides on it.
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(record_streams(), 1u);
  Keyboard keyboard(x.display);
  ASSERT_TRUE(keyboard.ok());
  const auto before = captured_bytes(received());
  keyboard.ask(true);
  EXPECT_TRUE(wait_until([&] { return captured_bytes(received()) >= before + 16000; }, 30s)) << hub_probe().dump();
  keyboard.ask(false);
  EXPECT_EQ(hub_phase_in({"idle"}, 30s), "idle");
  app.wd->end();
}

// What the hub shows of a microphone that went away: a sentence, not the sound server's
// words; and the sentence goes by itself once the microphone is back, before any press.
TEST_F(MicrophoneFaultsSignedInXvfb, AMicrophoneErrorReadsAsTheUserWouldAndGoesOnceTheMicrophoneIsBack) {
  sign_in();
  Keyboard keyboard(x.display);
  ASSERT_TRUE(keyboard.ok());
  ASSERT_TRUE(wait_until([&] { return record_streams() == 1; }, 60s)) << "no pre-roll stream";
  const std::vector<std::string> plain = {"No mic found. Check your audio device.",
                                          "The microphone was unplugged or went away. Plug it back in to talk again."};
  const auto is_plain = [&](const std::string& t) { return std::find(plain.begin(), plain.end(), t) != plain.end(); };
  constexpr auto kGuard = ".kavo-chat__guard";
  constexpr auto kPanelError = "[data-testid=\"audio-panel-error\"]";

  for (const std::string fault : {"source unloaded", "server restarted"}) {
    SCOPED_TRACE(fault);
    open_settings_panel();
    if (fault == "source unloaded") {
      unload_microphone();
    } else {
      daemon->kill();
    }
    ASSERT_TRUE(wait_until([&] { return record_streams() == 0; }, 20s));
    keyboard.ask(true);
    EXPECT_TRUE(wait_until([&] { return !hub_text(kGuard).empty(); }, 20s)) << hub_probe().dump();
    keyboard.ask(false);
    EXPECT_EQ(hub_phase_in({"idle"}), "idle");
    open_settings_panel();
    const auto guard = hub_text(kGuard);
    const auto panel = hub_text(kPanelError);
    EXPECT_TRUE(is_plain(guard)) << guard;
    EXPECT_TRUE(is_plain(panel)) << panel;

    if (fault == "source unloaded") {
      load_microphone();
    } else {
      ASSERT_TRUE(daemon->restart());
    }
    EXPECT_TRUE(wait_until([&] { return hub_text(kGuard).empty() && hub_text(kPanelError).empty(); }, 20s))
        << "still shown: " << hub_text(kGuard) << " / " << hub_text(kPanelError);
    ASSERT_TRUE(wait_until([&] { return record_streams() == 1; }, 20s)) << "the pre-roll did not come back";
  }
  app.wd->end();
}

// The input device list of the player settings belongs to its panel: Escape closes the list
// alone, closing the panel takes the list with it, and the global hotkeys work while it is open.
TEST_F(MicrophoneFaultsSignedInXvfb, TheInputDeviceListClosesWithItsPanelAndLeavesTheHotkeysWorking) {
  sign_in();
  Keyboard keyboard(x.display);
  ASSERT_TRUE(keyboard.ok());
  ASSERT_TRUE(wait_until([&] { return events_starting(hub_probe(), "hotkey startup apply") == 1; }, 30s));
  constexpr auto kNoList = "return document.querySelector('[role=listbox]') === null;";
  constexpr auto kOpenList =
      "const b = document.querySelector('[data-testid=\"audio-input-select\"]'); if (!b) return false;"
      "if (b.getAttribute('aria-expanded') !== 'true') b.click(); return document.querySelector('[role=listbox]') !== null;";
  constexpr auto kPanel = "return document.querySelector('.kavo-audio-panel') !== null;";
  constexpr auto kEscape = "\uE00C";

  open_settings_panel();
  ASSERT_TRUE(on_page(kHub, kOpenList));
  EXPECT_TRUE(on_page(kHub, "return document.querySelector('[role=option]')?.textContent === 'System default input';"));
  app.wd->press_keys({kEscape});
  EXPECT_TRUE(on_page(kHub, kNoList)) << "Escape left the list open";
  EXPECT_TRUE(on_page(kHub, kPanel)) << "the first Escape closed the panel";
  app.wd->press_keys({kEscape});
  EXPECT_TRUE(on_page(kHub, "return document.querySelector('.kavo-audio-panel') === null;")) << "the second Escape";

  // The panel's own button closes it while the list is open.
  open_settings_panel();
  ASSERT_TRUE(on_page(kHub, kOpenList));
  app.wd->run("document.querySelector('[data-testid=\"chat-settings-button\"]').click(); return true;");
  EXPECT_TRUE(on_page(kHub, "return document.querySelector('.kavo-audio-panel') === null;"));
  EXPECT_TRUE(on_page(kHub, kNoList)) << "the list outlived its panel";

  // With the list open the cycle hotkey (Alt+B) still reaches the app and changes the mode.
  open_settings_panel();
  ASSERT_TRUE(on_page(kHub, kOpenList));
  constexpr auto kMode = "[aria-label=\"Behavior mode\"] [aria-pressed=\"true\"]";
  const auto mode = hub_text(kMode);
  ASSERT_FALSE(mode.empty());
  const auto cycles = events_starting(hub_probe(), "hotkey-cycle recv");
  keyboard.chord(XK_Alt_L, XK_b);
  EXPECT_TRUE(wait_until([&] { return events_starting(hub_probe(), "hotkey-cycle recv") == cycles + 1; }, 10s))
      << "the cycle hotkey was not heard with the list open: " << hub_probe().dump();
  open_settings_panel();
  EXPECT_TRUE(wait_until([&] { const auto now = hub_text(kMode); return !now.empty() && now != mode; }, 10s))
      << "the mode stayed " << mode;
  app.wd->end();
}

}  // namespace
