// Microphones that go away, through the whole real program: the test build signs in
// against the fake backend, a private PulseAudio daemon's one microphone is unloaded
// and loaded again, or its server killed and started again, and XTest holds Ctrl+Space.
// While the microphone is gone a press ends in the error the hub shows in its turn state
// and the overlay in its card; once it is back the pre-roll runs again by itself and the
// next turn reaches the backend.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "kavo_build_settings.hpp"
#include "platform/pulse/pulse_daemon.hpp"
#include "support/fake_backend.hpp"
#include "support/signed_in.hpp"
#include "xvfb_support.hpp"

// Last: Xlib's macros would break the headers above.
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

class Keyboard {
public:
  explicit Keyboard(const std::string& display) : d_(XOpenDisplay(display.c_str())) {}
  ~Keyboard() {
    if (d_) XCloseDisplay(d_);
  }
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;
  bool ok() const { return d_ != nullptr; }
  // Ctrl+Space down, or up again.
  void ask(bool down) {
    if (down) key(XK_Control_L, true);
    key(XK_space, down);
    if (!down) key(XK_Control_L, false);
  }

private:
  void key(KeySym sym, bool down) {
    XTestFakeKeyEvent(d_, XKeysymToKeycode(d_, sym), down ? True : False, CurrentTime);
    XSync(d_, False);
  }
  Display* d_;
};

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
    vars = opener.vars();
    vars["PULSE_SERVER"] = daemon->server();
    app.launcher = fake_backend_launcher();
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
      const auto modules = daemon->pactl({"list", "short", "modules"});
      ASSERT_TRUE(modules);
      std::istringstream in(*modules);
      std::string index;
      for (std::string line; std::getline(in, line);)
        if (line.find("source_name=mic0") != std::string::npos) index = line.substr(0, line.find('\t'));
      ASSERT_TRUE(daemon->pactl({"unload-module", index}));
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
      std::vector<std::string> load{"load-module"};
      std::istringstream words(lone_mic_module(daemon->dir().string()));
      for (std::string w; words >> w;) load.push_back(w);
      ASSERT_TRUE(daemon->pactl(load));
      ASSERT_TRUE(daemon->pactl({"set-default-source", "mic0"}));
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

}  // namespace
