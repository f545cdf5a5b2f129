// The workspace and its chat in the real program under Xvfb, signed in against the fake
// backend (web/test-backend/workspace.mjs answers typed questions and takes the socket down),
// with a private PulseAudio daemon whose microphone plays a known tone. One program start
// serves the whole suite; each test opens the universal chat from the hub's sidebar. The
// browser column loads the backend's pages under a public-looking name (the test build's pane
// host routes) into the native pane window laid over it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "kavo_build_settings.hpp"
#include "platform/pulse/pulse_daemon.hpp"
#include "support/fake_backend.hpp"
#include "support/signed_in.hpp"
#include "xvfb_support.hpp"

// Last: Xlib's macros would break the headers above.
#include "support/x_windows.hpp"

namespace {

using namespace kavo::test;
namespace settings = kavo::build_settings;

constexpr auto kHub = "kavo://localhost/index.html?mode=hub";
// The host name typed into the browser column. The pane test runs only in a build whose host map
// contains it.
constexpr auto kPages = "pages.kavomate-test.example";
constexpr int kInset = 3;  // the browser column keeps the pane this far from the host's sides
constexpr double kHz = 440;
// Peak of the tone fed to the microphone, where 1 is full scale. The microphone test expects its
// bar near half of this value, so a change here moves that range too.
constexpr double kLeftAmplitude = 0.5;

// Turns text into a quoted and escaped string that can stand in a script. A selector such as
// [role="menu"] keeps its inner quotes this way instead of ending the script's string early.
std::string js(const std::string& text) { return Json(text).dump(); }

// A window painted in four colours at a known place, on top of the program's windows.
class PaintedWindow {
public:
  // The window covers x 40 to 120 and y 40 to 80, so each quadrant is 40 by 20 pixels. The offsets
  // 10 and 70 across and 10 and 30 down, used by the screenshot test, fall well inside the
  // quadrants.
  static constexpr int kX = 40, kY = 40, kW = 80, kH = 40;
  // Red, green and blue bytes from high to low, in the order top left, top right, bottom left,
  // bottom right.
  static constexpr unsigned long kColours[4] = {0xff0000, 0x00ff00, 0x0000ff, 0xffff00};

  // If the display cannot be opened, both members stay empty and ok() is false. Callers must check
  // ok() before they call paint().
  explicit PaintedWindow(const std::string& display) : d_(XOpenDisplay(display.c_str())) {
    if (!d_) return;
    const int screen = DefaultScreen(d_);
    XSetWindowAttributes attrs{};
    // Keeps a window manager from placing or framing the window, so it stays at exactly kX, kY.
    attrs.override_redirect = True;
    attrs.background_pixel = 0;
    w_ = XCreateWindow(d_, RootWindow(d_, screen), kX, kY, kW, kH, 0, CopyFromParent, InputOutput, CopyFromParent,
                       CWOverrideRedirect | CWBackPixel, &attrs);
    XMapRaised(d_, w_);
    // Waits until the server has handled the mapping, because what is drawn into an unmapped
    // window is lost.
    XSync(d_, False);
    paint();
  }
  // The window goes first, since destroying it needs the open connection.
  ~PaintedWindow() {
    if (!d_) return;
    if (w_) XDestroyWindow(d_, w_);
    XCloseDisplay(d_);
  }
  // A copy would destroy the same window and close the same connection a second time.
  PaintedWindow(const PaintedWindow&) = delete;
  PaintedWindow& operator=(const PaintedWindow&) = delete;
  bool ok() const { return d_ && w_; }

  // Nothing here redraws the window when another one has covered it, so a test calls this again
  // right before it needs the colours on screen. It raises the window first.
  void paint() {
    XRaiseWindow(d_, w_);
    GC gc = XCreateGC(d_, w_, 0, nullptr);
    for (int q = 0; q < 4; ++q) {
      XSetForeground(d_, gc, kColours[q]);
      // q % 2 picks the column and q / 2 the row: q = 1 starts at 40, 0 and q = 2 at 0, 20 inside
      // the window.
      XFillRectangle(d_, w_, gc, (q % 2) * (kW / 2), (q / 2) * (kH / 2), kW / 2, kH / 2);
    }
    XFreeGC(d_, gc);
    // Returns only once the server has done the drawing, so a capture taken next finds the
    // colours.
    XSync(d_, False);
  }

private:
  Display* d_ = nullptr;
  Window w_ = 0;
};

// Signs in once and shares that running program among the tests. What one test leaves behind, such
// as a chip in the composer or a stored column width, is there for the next, so tests clean up or
// compare with values they read first.
class WorkspaceSignedInXvfb : public ::testing::Test {
protected:
  // Members are destroyed in reverse order, so the program goes before the home directory, display
  // and sound daemon it uses. Keep app below them. The daemon is optional because it is started
  // only after the backend's port has been claimed.
  struct Shared {
    std::optional<PulseDaemon> daemon;
    Xvfb x;
    Environment home;
    StandInOpener opener;
    std::map<std::string, std::string> vars;
    TargetedApp app;
    int port = 0;
  };
  // Stays null in a build with another sign-in provider, and then there is nothing to tear down.
  static inline Shared* shared = nullptr;
  // The reason the shared start failed, empty on success. Every test's SetUp checks it, so each
  // one reports the cause instead of failing later on a missing page.
  static inline std::string setup_failure;

  static void SetUpTestSuite() {
    if (settings::kAuthProvider != "test") return;
    // Set before the start is tried, so a start that fails halfway is still torn down.
    shared = new Shared();
    setup_failure = start_and_sign_in(*shared);
  }

  static void TearDownTestSuite() {
    if (!shared) return;
    // The program is stopped while the display, daemon and home directory still exist.
    stop_app(shared->app);
    delete shared;
    shared = nullptr;
  }

  // Starts the program through the fake backend's launcher and signs in; empty when signed in.
  static std::string start_and_sign_in(Shared& s) {
    // Each step returns its reason as soon as it fails, since the later ones build on it. The port
    // stored here is also the one the tests use to query the backend.
    if (auto failed = claim_backend_port(settings::kBackendBaseUrl, s.port); !failed.empty()) return failed;
    s.daemon.emplace(two_mics_and_speakers());
    if (!s.daemon->ready()) return "no PulseAudio daemon";
    s.daemon->feed_sine(s.daemon->dir() / "mic0.fifo", kHz, kLeftAmplitude);
    if (!s.x.start()) return "Xvfb did not start";
    s.vars = s.opener.vars();
    // The variables must be complete before the start below, which hands them to the program.
    // Without this one the program would not be directed to the private daemon.
    s.vars["PULSE_SERVER"] = s.daemon->server();
    // Has to be set before start_on_hub, which starts the program through it.
    s.app.launcher = fake_backend_launcher();
    if (auto failed = start_on_hub(s.app, s.x.display, s.home, s.vars); !failed.empty()) return failed;
    if (auto failed = wait_for_sign_in_screen(*s.app.wd); !failed.empty()) return failed;
    // The login step gets an environment built from the same home, display and variables as the
    // program's.
    const auto env = program_env(s.home, s.x.display, s.vars);
    if (auto failed = sign_in_through_login_page(*s.app.wd, s.opener, s.port, env); !failed.empty()) return failed;
    if (auto failed = wait_for_signed_in_hub(*s.app.wd); !failed.empty()) return failed;
    return {};
  }

  // The order matters: in a build without the test provider shared is null, and after a failed
  // start the driver may not be usable, so both cases end before the first access.
  void SetUp() override {
    if (settings::kAuthProvider != "test") GTEST_SKIP() << "this build signs in with the hosted service";
    ASSERT_EQ(setup_failure, "");
    ASSERT_TRUE(shared->app.wd->find_page(kHub).has_value());
    open_workspace();
  }

  Json run(const std::string& script) { return shared->app.wd->run(script); }
  // Only a real boolean true counts. A script that returns an element or a number never satisfies
  // the wait, which is why the scripts use comparisons or a double negation.
  bool wait_for_page(const std::string& script, std::chrono::milliseconds timeout = 30s) {
    return wait_until([&] { return run(script) == Json(true); }, timeout);
  }
  // The answer is an object with either "ok" and the command's result or "err" and its message,
  // for example {"ok": null} for a command without a result.
  Json invoke(const std::string& cmd, const Json& args = Json::object()) {
    return shared->app.wd->run_async(invoke_script(cmd, args));
  }
  // A missing element and an element without text both give an empty string. Use count_of where
  // the difference matters.
  std::string text_of(const std::string& selector) {
    const auto t = run("const e = document.querySelector(" + js(selector) + "); return e ? e.textContent : null;");
    return t.is_string() ? t.get<std::string>() : "";
  }
  std::size_t count_of(const std::string& selector) {
    const auto n = run("return document.querySelectorAll(" + js(selector) + ").length;");
    return n.is_number() ? n.get<std::size_t>() : 0;
  }
  // Clicks from script, without a pointer, so an element lying on top does not get in the way. The
  // element must exist: the script's result is not looked at, so wait for the element first if it
  // may still be on its way.
  void click(const std::string& selector) { run("document.querySelector(" + js(selector) + ").click();"); }
  // Asks the backend anew on each call, and the list may have grown in between. Take one copy when
  // indexes into it are to stay valid. If the request fails the list is empty.
  Json frames() {
    const auto got = fake_backend_received(shared->port);
    return got ? (*got)["controlFrames"] : Json::array();
  }
  // Keeps the order of the backend's list, so back() is the latest frame of this type.
  std::vector<Json> frames_of(const std::string& type) {
    std::vector<Json> out;
    for (const auto& f : frames())
      if (f.value("type", std::string()) == type) out.push_back(f);
    return out;
  }
  // Switches the fake backend's behaviour, for example "ws-down". The backend is shared, so a test
  // that switches something off has to switch it on again.
  void control(const std::string& path) {
    const Json none = Json::object();
    const auto a = http(shared->port, "POST", "/__control/" + path, &none, 10s);
    ASSERT_TRUE(a && a->status == 200) << path;
  }

  // The universal chat, opened from the hub's sidebar (or the workspace already shown).
  void open_workspace() {
    // The previous test may have left the workspace open. The sidebar button is clicked only when
    // the workspace is not shown.
    run("const w = document.querySelector('[data-testid=\"workspace-view\"]');"
        "if (!w) document.querySelector('.kavo-hub-sidebar [aria-label=\"Open Kavo chat\"]').click();");
    ASSERT_TRUE(wait_for_page("return document.querySelector('[data-testid=\"chat-view\"]') !== null;"))
        << text_of("body");
    // The view is drawn before its socket is up, so the connection is awaited separately and for
    // longer. Tests that send at once rely on it.
    ASSERT_TRUE(wait_for_page(
        "return document.querySelector('.kavo-chat__connection') !== null &&"
        " document.querySelector('.kavo-chat__connection').textContent.includes('Connected');",
        60s))
        << text_of(".kavo-chat__connection");
  }
  // A text file picked in the composer, as the file dialog hands it over.
  void attach_text_file(const std::string& name, const std::string& text) {
    // A script cannot set a file input's path, but it can assign the file list of a DataTransfer.
    // Assigning it fires no event, so the change event is sent by hand.
    run("const input = document.querySelector('[data-testid=\"attach-input\"]');"
        "const dt = new DataTransfer(); dt.items.add(new File([" + js(text) + "], " + js(name) +
        ", {type: 'text/plain'}));"
        "input.files = dt.files; input.dispatchEvent(new Event('change', {bubbles: true}));");
  }
  void type_question(const std::string& text) {
    // Setting the value from script fires no input event either. Without the one sent here the
    // composer would not be told of the text.
    run("const i = document.querySelector('[data-testid=\"chat-input\"]'); i.focus(); i.value = " + js(text) +
        "; i.dispatchEvent(new InputEvent('input', {bubbles: true}));");
  }
  // Clicks send once the composer shows it (not the stop button of a turn in flight).
  void press_send() {
    ASSERT_TRUE(wait_for_page("return document.querySelector('[data-testid=\"chat-send\"]') !== null;"))
        << text_of(".kavo-chat__composer");
    click("[data-testid=\"chat-send\"]");
  }
  std::string composer_value() {
    const auto v = run("return document.querySelector('[data-testid=\"chat-input\"]').value;");
    return v.is_string() ? v.get<std::string>() : "";
  }
  // Limited to the composer, so attachments shown elsewhere in the chat are not counted.
  static constexpr auto kComposerChips = ".kavo-chat__composer [data-attachment-id]";
  static constexpr auto kBrowserHost = "[data-testid=\"ws-middle\"] [data-browser-host]";

  // The path has to begin with a slash, because nothing is put between it and the host name.
  static std::string page(const std::string& path) { return std::string("http://") + kPages + path; }

  // Focuses the element (none: the focus stays where it is), then presses each key of `keys`.
  void press_keys(const std::string& selector, const std::vector<std::string>& keys) {
    // The keys are pressed through the driver and not sent as script events, so they go to
    // whatever has the focus.
    if (!selector.empty()) run("document.querySelector(" + js(selector) + ").focus(); return 1;");
    shared->app.wd->press_keys(keys);
  }

  // Where the pane window must lie: over the workspace's browser host, inside the hub window.
  std::optional<Rect> expected_pane(XWindows& xw) {
    const auto hub = xw.rect("Kavo Hub");
    const auto r = run("const e = document.querySelector(" + js(kBrowserHost) +
                       "); if (!e) return null; const r = e.getBoundingClientRect();"
                       " return {x: r.left, y: r.top, w: r.width, h: r.height, dpr: window.devicePixelRatio};");
    if (!hub || !r.is_object()) return std::nullopt;
    return docked_pane(*hub, r, kInset, "w", "h");
  }
  // In CSS pixels from the top left of the viewport, or null when nothing matches, so check
  // is_object() before reading it.
  Json rect_of(const std::string& selector) {
    return run("const e = document.querySelector(" + js(selector) +
               "); if (!e) return null; const r = e.getBoundingClientRect(); return {x: r.left, y: r.top, w: r.width, h: r.height};");
  }
  // Measures the page and the window afresh on each call, so it can be polled while the pane is
  // still catching up with its host.
  bool pane_docked(XWindows& xw) { return lies_docked(expected_pane(xw), xw.rect("Kavo Browser")); }
};

TEST_F(WorkspaceSignedInXvfb, ATypedQuestionWithAFileReachesTheBackendInOrderAndTakesFeedbackOnce) {
  attach_text_file("route.txt", "Go north past the bridge.");
  // The send must wait for the chip, otherwise the question could leave without its file.
  ASSERT_TRUE(wait_until([&] { return count_of(kComposerChips) == 1; }, 30s));
  const std::string question = "Which boss is next?";
  type_question(question);
  press_send();

  // Gives the index of the first frame carrying exactly this question, or nothing while it has not
  // arrived.
  auto sent_at = [&](const Json& list) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < list.size(); ++i)
      if (list[i].value("type", std::string()) == "user.query.text" && list[i].value("text", std::string()) == question)
        return i;
    return std::nullopt;
  };
  ASSERT_TRUE(wait_until([&] { return sent_at(frames()).has_value(); }, 30s)) << frames().dump();
  // One copy serves all checks below, so query_at and its neighbours refer to the same list.
  const auto list = frames();
  const auto query_at = *sent_at(list);
  const auto& query = list[query_at];
  // The prefix hub-text- followed by a UUID in lower case: groups of 8, 4, 4, 4 and 12 hex digits.
  static const std::regex press(R"(^hub-text-[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$)");
  const auto press_id = query.value("press_id", std::string());
  EXPECT_TRUE(std::regex_match(press_id, press)) << press_id;
  // Guards the two subtractions below, as an unsigned index under 2 would wrap around. With the
  // question at index 2, the context is at 1 and the session start at 0.
  ASSERT_GE(query_at, 2u) << list.dump();
  const auto& context = list[query_at - 1];
  EXPECT_EQ(context.value("type", std::string()), "turn.context") << list.dump();
  // The shared press id is what ties the attached file to its question.
  EXPECT_EQ(context.value("press_id", std::string()), press_id);
  ASSERT_TRUE(context["contexts"].is_array() && context["contexts"].size() == 1) << context.dump();
  EXPECT_EQ(context["contexts"][0].value("label", std::string()), "route.txt");
  EXPECT_NE(context["contexts"][0].value("text", std::string()).find("Go north past the bridge."), std::string::npos);
  EXPECT_EQ(list[query_at - 2].value("type", std::string()), "session.start") << list.dump();
  // A missing time stamp reads as 0 and fails here.
  EXPECT_EQ(query.value("client_start_ts", 0.0) > 0, true);

  ASSERT_TRUE(wait_for_page("return document.querySelector('[data-testid=\"live-answer\"]') !== null &&"
                            " document.querySelector('[data-testid=\"live-answer\"]').textContent === " +
                            js("The fake backend read: " + question) + ";"))
      << text_of("[data-testid=\"live-answer\"]");
  // The question is shown with the answer and the composer has given up its chip, so the file will
  // not go out again with the next question.
  EXPECT_EQ(text_of("[data-testid=\"live-question\"]"), question);
  EXPECT_EQ(count_of(kComposerChips), 0u);

  ASSERT_EQ(count_of("[data-testid=\"feedback-row\"] button"), 2u);
  // Three clicks, of which only the first may count: a repeat of the same choice and a change of
  // mind must both send nothing.
  click("[data-testid=\"feedback-row\"] [data-sentiment=\"good\"]");
  click("[data-testid=\"feedback-row\"] [data-sentiment=\"good\"]");
  click("[data-testid=\"feedback-row\"] [data-sentiment=\"bad\"]");
  // A later question travels the same socket: any second feedback would have arrived before it.
  type_question("And after that?");
  press_send();
  ASSERT_TRUE(wait_until(
      [&] {
        for (const auto& f : frames_of("user.query.text"))
          if (f.value("text", std::string()) == "And after that?") return true;
        return false;
      },
      30s));
  const auto feedback = frames_of("feedback");
  ASSERT_EQ(feedback.size(), 1u) << frames().dump();
  // The first click's value, not that of the later "bad" one.
  EXPECT_EQ(feedback[0].value("sentiment", std::string()), "good");
  EXPECT_EQ(feedback[0]["cited_resource_ids"], Json::array({"res-typed-1"}));
  // rfind with position 0 tests the beginning only: the id has to start with "turn_".
  EXPECT_EQ(feedback[0].value("turn_id", std::string()).rfind("turn_", 0), 0u) << feedback[0].dump();
}

TEST_F(WorkspaceSignedInXvfb, AScreenshotAttachmentHasTheScreensSizeAndItsPixels) {
  PaintedWindow painted(shared->x.display);
  ASSERT_TRUE(painted.ok());
  // Painted again right before the capture, in case the program's windows have covered it since it
  // was created.
  painted.paint();
  click("[data-testid=\"capture-button\"]");
  ASSERT_TRUE(wait_until([&] { return count_of(kComposerChips) == 1; }, 30s)) << text_of("[data-testid=\"capture-message\"]");
  const auto meta = text_of(".kavo-chat__composer [data-testid=\"attachment-meta\"]");
  // Tests the beginning only, because the text goes on after the slash.
  EXPECT_EQ(meta.rfind("1280x800 / ", 0), 0u) << meta;

  // The full image as the lightbox shows it, read back through a canvas.
  click(".kavo-chat__composer .kavo-attachment-chip__thumb");
  // A broken image also counts as complete, but its natural width is 0, so both conditions are
  // needed before it is drawn.
  ASSERT_TRUE(wait_for_page("const i = document.querySelector('.kavo-lightbox__image'); return !!i && i.complete && i.naturalWidth > 0;"));
  // The canvas has the image's natural size, so canvas coordinates equal screen coordinates. The
  // second sample, for instance, is read at 40 + 70, 40 + 10, which is 110, 50 in the top right
  // quadrant. The slice drops the alpha value.
  const auto pixels = run(
      "const i = document.querySelector('.kavo-lightbox__image');"
      "const c = document.createElement('canvas'); c.width = i.naturalWidth; c.height = i.naturalHeight;"
      "const g = c.getContext('2d'); g.drawImage(i, 0, 0);"
      "const at = (x, y) => Array.from(g.getImageData(x, y, 1, 1).data.slice(0, 3));"
      "return {w: i.naturalWidth, h: i.naturalHeight, q: [at(" +
      std::to_string(PaintedWindow::kX + 10) + "," + std::to_string(PaintedWindow::kY + 10) + "), at(" +
      std::to_string(PaintedWindow::kX + 70) + "," + std::to_string(PaintedWindow::kY + 10) + "), at(" +
      std::to_string(PaintedWindow::kX + 10) + "," + std::to_string(PaintedWindow::kY + 30) + "), at(" +
      std::to_string(PaintedWindow::kX + 70) + "," + std::to_string(PaintedWindow::kY + 30) + ")]};");
  ASSERT_TRUE(pixels.is_object()) << pixels.dump();
  EXPECT_EQ(pixels.value("w", 0), 1280);
  EXPECT_EQ(pixels.value("h", 0), 800);
  for (int q = 0; q < 4; ++q) {
    const auto want = PaintedWindow::kColours[q];
    // Takes the channels apart by shifting: 0xffff00 becomes 255, 255, 0.
    const int rgb[3] = {static_cast<int>(want >> 16) & 0xff, static_cast<int>(want >> 8) & 0xff, static_cast<int>(want) & 0xff};
    // The colours use only 0 and 255 per channel, so a tolerance of 40 allows small deviations and
    // still tells the four apart.
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(pixels["q"][q][c].get<int>(), rgb[c], 40) << "quadrant " << q << " " << pixels.dump();
  }
  run("document.querySelector('[data-lightbox-close]').click();");
  ASSERT_TRUE(wait_for_page("return document.querySelector('.kavo-lightbox__image') === null;"));
  // Removes the chip again, since other tests in the shared program wait for exactly one chip of
  // their own.
  click(".kavo-chat__composer .kavo-attachment-chip__remove");
  ASSERT_TRUE(wait_until([&] { return count_of(kComposerChips) == 0; }, 10s));
}

TEST_F(WorkspaceSignedInXvfb, TheMicTestShowsALiveSignalAndClosingThePanelStopsTheNativeTest) {
  // The panel opens from the chat's head; the devices are listed at start.
  ASSERT_TRUE(wait_until(
      [&] {
        // The button toggles the panel, so it is clicked only while the panel is missing. Clicking
        // on every round would close it again.
        if (count_of("[data-testid=\"audio-diagnostics-panel\"]") == 0) click("[data-testid=\"chat-settings-button\"]");
        return run("const b = document.querySelector('[data-testid=\"mic-test-button\"]'); return !!b && !b.disabled;") == Json(true);
      },
      60s))
      << text_of("[data-testid=\"chat-view\"]");
  click("[data-testid=\"mic-test-button\"]");
  ASSERT_TRUE(wait_for_page("const s = document.querySelector('[data-testid=\"mic-test-status\"]');"
                            " return !!s && s.textContent === 'Live signal detected';"))
      << text_of("[data-testid=\"audio-diagnostics-panel\"]");
  // The tone's mono peak is a quarter of full scale: the bar stands near 25 %.
  ASSERT_TRUE(wait_for_page("const b = document.querySelector('[data-testid=\"mic-test-bar\"]');"
                            " const w = parseFloat(b.style.width); return w >= 15 && w <= 35;"))
      << run("return document.querySelector('[data-testid=\"mic-test-bar\"]').style.width;").dump();
  // The refusal shows that the test is running in the program itself and not merely drawn by the
  // page.
  EXPECT_EQ(invoke("start_local_mic_test", {{"deviceId", nullptr}, {"strategy", "v0_compat"}}),
            Json({{"err", "test already running"}}));

  click("[data-testid=\"chat-settings-button\"]");
  ASSERT_TRUE(wait_for_page("return document.querySelector('[data-testid=\"audio-diagnostics-panel\"]') === null;"));
  // Stopped natively: a new test can start (and is stopped again).
  ASSERT_TRUE(wait_until(
      [&] { return invoke("start_local_mic_test", {{"deviceId", nullptr}, {"strategy", "v0_compat"}}) == Json({{"ok", nullptr}}); },
      10s));
  // Ends the test started by the poll above, so that the microphone is not left in use for the
  // next test.
  EXPECT_EQ(invoke("stop_local_mic_test"), Json({{"ok", nullptr}}));
}

TEST_F(WorkspaceSignedInXvfb, DraggingTheChatHandleMovesTheBrowserHostWithItAndStoresTheWidth) {
  // Hides the fixture's rect_of within this test. This one has no null case, so the element must
  // exist.
  auto rect_of = [&](const std::string& selector) {
    return run("const r = document.querySelector(" + js(selector) +
               ").getBoundingClientRect(); return {x: r.left, y: r.top, w: r.width, h: r.height};");
  };
  ASSERT_TRUE(wait_for_page("return document.querySelector('[data-testid=\"ws-middle\"] [data-browser-host]') !== null;"))
      << text_of("[data-testid=\"ws-middle\"]");
  // The pointer reaches the handle only once the splash has left.
  ASSERT_TRUE(wait_for_page("return document.querySelector('.kavo-splash-stage') === null;")) << "the splash stayed";
  // Measured before the drag, as all later checks compare with these values and not with fixed
  // widths.
  const auto host = rect_of("[data-testid=\"ws-middle\"] [data-browser-host]");
  const auto handle = rect_of("[data-testid=\"ws-handle-chat\"]");
  const auto chat = rect_of("[data-testid=\"ws-chat-column\"]");
  // Aims at the middle of the handle, in whole pixels.
  const int x = static_cast<int>(handle["x"].get<double>() + handle["w"].get<double>() / 2);
  const int y = static_cast<int>(handle["y"].get<double>() + handle["h"].get<double>() / 2);
  // A real pointer drag of 100 px to the left.
  const Json drag{{"actions",
                   Json::array({{{"type", "pointer"},
                                 {"id", "mouse"},
                                 {"parameters", {{"pointerType", "mouse"}}},
                                 {"actions", Json::array({{{"type", "pointerMove"}, {"x", x}, {"y", y}, {"origin", "viewport"}},
                                                          {{"type", "pointerDown"}, {"button", 0}},
                                                          {{"type", "pointerMove"}, {"x", x - 50}, {"y", y}, {"origin", "viewport"}, {"duration", 50}},
                                                          {{"type", "pointerMove"}, {"x", x - 100}, {"y", y}, {"origin", "viewport"}, {"duration", 50}},
                                                          {{"type", "pointerUp"}, {"button", 0}}})}}})}};
  shared->app.wd->call("POST", "/actions", drag);
  // Releases whatever the driver still holds down, so no pointer state reaches the next test.
  shared->app.wd->call("DELETE", "/actions");
  // The handle is the chat column's left edge, so moving it 100 px to the left widens the column
  // by as much: from 360, say, to 460. The layout may follow late, hence the polling.
  ASSERT_TRUE(wait_until(
      [&] { return std::lround(rect_of("[data-testid=\"ws-chat-column\"]")["w"].get<double>()) == std::lround(chat["w"].get<double>()) + 100; },
      10s))
      << rect_of("[data-testid=\"ws-chat-column\"]").dump() << " from " << chat.dump();
  const auto moved = rect_of("[data-testid=\"ws-middle\"] [data-browser-host]");
  // The browser host keeps its left edge and gives up the 100 px on its right, so the columns
  // neither overlap nor leave a gap.
  EXPECT_EQ(std::lround(moved["x"].get<double>()), std::lround(host["x"].get<double>()));
  EXPECT_EQ(std::lround(moved["w"].get<double>()), std::lround(host["w"].get<double>()) - 100) << moved.dump() << host.dump();
  // Storage holds text, so the expected value is the whole number as a string, such as "460".
  EXPECT_EQ(run("return localStorage.getItem('kavo-ws-chat-width');"),
            Json(std::to_string(std::lround(chat["w"].get<double>()) + 100)));
}

TEST_F(WorkspaceSignedInXvfb, ScrollingASixtyTurnSessionToTheTopPagesInThenAsksTheBackendForOlderTurns) {
  // The backend always says there is more; the session's own 60 turns are saved on this machine.
  const Json more{{"turns", Json::array()}, {"has_more", true}};
  const auto set = http(shared->port, "POST", "/__control/history", &more, 10s);
  ASSERT_TRUE(set && set->status == 200);
  const std::string target = "seed-session-2";
  const std::string row = "[data-testid=\"ws-left-panel\"] [data-session-id=\"" + target + "\"]";
  ASSERT_TRUE(wait_until([&] { return count_of(row) == 1; }, 30s)) << text_of("[data-testid=\"ws-left-panel\"]");
  // Sixty turns, each one minute later than the one before, so their order by time equals their
  // order by number.
  Json turns = Json::array();
  for (int i = 0; i < 60; ++i)
    turns.push_back({{"turnId", "saved-" + std::to_string(i)},
                     {"sessionId", target},
                     {"question", "Question number " + std::to_string(i)},
                     {"answer", "Answer number " + std::to_string(i) + "\nwith a second line\nand a third"},
                     {"sources", Json::array()},
                     {"ts", 1760000000000LL + i * 60000LL}});
  // Has to be saved before the row is clicked, because the session reads its turns when it opens.
  // The command takes the list as JSON text, not as an array.
  ASSERT_EQ(invoke("session_history_save", {{"sessionId", target}, {"turnsJson", turns.dump()}}), Json({{"ok", nullptr}}));
  // Counts this session's requests only, since sessions opened earlier have sent their own.
  auto requests_for_target = [&] {
    std::size_t n = 0;
    for (const auto& f : frames_of("session.history.request")) n += f.value("session_id", std::string()) == target;
    return n;
  };

  // Opened from the sidebar, the session reads its saved turns.
  click(row);
  // The first page holds 20 turns. Each scroll to the top adds up to 25 more: 45 next, then only
  // 60, because the last page has just 15 left.
  ASSERT_TRUE(wait_until([&] { return count_of("[data-testid=\"history-turn\"]") == 20; }, 30s))
      << count_of("[data-testid=\"history-turn\"]") << " " << text_of("[data-testid=\"chat-session-id\"]");
  ASSERT_EQ(text_of("[data-testid=\"chat-session-id\"]"), target);
  // Read after the opening, which may itself ask the backend, so that only requests caused by
  // scrolling count.
  const auto before = requests_for_target();

  // Scrolled to the top as a user would, again while the thread still follows its bottom.
  auto shown = [&] { return count_of("[data-testid=\"history-turn\"]"); };
  // Checks before it scrolls. The other way round, a round that finds 45 turns would already have
  // asked for the next page and the count could run on to 60.
  auto scroll_until = [&](const std::function<bool()>& done) {
    return wait_until(
        [&] {
          if (done()) return true;
          run("document.querySelector('[data-testid=\"chat-thread\"]').scrollTop = 0;");
          return false;
        },
        20s);
  };
  ASSERT_TRUE(scroll_until([&] { return shown() == 45; }))
      << shown() << " "
      << run("const t = document.querySelector('[data-testid=\"chat-thread\"]'); return [t.scrollTop, t.scrollHeight, t.clientHeight];").dump();
  // Turns added above push the old ones down. A position above 0 shows that the view moved along
  // with them instead of jumping to the new top.
  EXPECT_GT(run("return document.querySelector('[data-testid=\"chat-thread\"]').scrollTop;").get<double>(), 0)
      << "the visible turns kept their place";
  // The first two pages come from the saved turns, so the backend must not have been asked yet.
  EXPECT_EQ(requests_for_target(), before);
  ASSERT_TRUE(scroll_until([&] { return shown() == 60; })) << shown();
  EXPECT_EQ(requests_for_target(), before);
  // With all 60 saved turns shown, the next scroll to the top has nothing left on this machine and
  // has to ask the backend.
  ASSERT_TRUE(scroll_until([&] { return requests_for_target() > before; })) << frames().dump();
  const auto last = frames_of("session.history.request").back();
  EXPECT_EQ(last.value("limit", 0), 25);
}

TEST_F(WorkspaceSignedInXvfb, WithTheWebSocketDownAFailedSendKeepsTheDraftAndTheAttachment) {
  // The backend refuses sockets and the native client is gone (as after a teardown): the next
  // send has to connect, and cannot.
  control("ws-down");
  ASSERT_EQ(invoke("clear_ws_session"), Json({{"ok", nullptr}}));
  attach_text_file("keep.txt", "Keep me attached.");
  ASSERT_TRUE(wait_until([&] { return count_of(kComposerChips) == 1; }, 30s));
  const std::string draft = "Is anyone there?";
  type_question(draft);
  press_send();
  // Waits for the question to show as sent first. Otherwise the next wait could pass at once on
  // the draft that has not left the composer yet.
  ASSERT_TRUE(wait_until([&] { return text_of("[data-testid=\"live-question\"]") == draft; }, 30s));
  ASSERT_TRUE(wait_until([&] { return composer_value() == draft; }, 60s)) << composer_value();
  EXPECT_EQ(count_of(kComposerChips), 1u);
  auto reached = [&] {
    for (const auto& f : frames_of("user.query.text"))
      if (f.value("text", std::string()) == draft) return true;
    return false;
  };
  // The kept draft must come from a send that failed, not from one that arrived and was put back
  // as well.
  EXPECT_FALSE(reached());

  // Back up, the kept draft and attachment send as they are.
  control("ws-up");
  // Tries until the socket is up again. It clicks only while the composer holds the draft, so no
  // click falls into an attempt still under way, and it stops as soon as the question has arrived.
  ASSERT_TRUE(wait_until(
      [&] {
        if (reached()) return true;
        if (composer_value() == draft) click("[data-testid=\"chat-send\"]");
        return false;
      },
      90s));
  // Other tests may have sent contexts before, so the last one is read: it belongs to the send
  // just made.
  const auto contexts = frames_of("turn.context");
  ASSERT_FALSE(contexts.empty());
  EXPECT_EQ(contexts.back()["contexts"][0].value("label", std::string()), "keep.txt");
}

TEST_F(WorkspaceSignedInXvfb, APageTypedIntoTheBrowserColumnDocksThePaneOverItsHostAndThePaneFollowsTheScreen) {
  if (settings::kTestPaneHostMap.find(kPages) == std::string_view::npos)
    GTEST_SKIP() << "this build does not route " << kPages << " to the fake backend";
  XWindows xw(shared->x.display);
  ASSERT_TRUE(wait_for_page("return document.querySelector('[data-testid=\"ws-middle\"] [data-browser-address]') !== null;"))
      << text_of("[data-testid=\"ws-middle\"]");
  ASSERT_TRUE(wait_for_page("return document.querySelector('.kavo-splash-stage') === null;")) << "the splash stayed";
  // Remembered so that the test can return to this very session after leaving the workspace.
  const auto session = text_of("[data-testid=\"chat-session-id\"]");
  ASSERT_FALSE(session.empty());

  std::vector<std::string> keys;
  // The driver presses one key per entry, so the address is split into single characters. This
  // works per byte and so needs plain ASCII.
  for (char c : page("/pages/article")) keys.emplace_back(1, c);
  keys.emplace_back("\xEE\x80\x87");  // Enter
  press_keys("[data-testid=\"ws-middle\"] [data-browser-address]", keys);
  ASSERT_TRUE(wait_until([&] { return pane_docked(xw); }, 30s))
      << "pane " << xw.rect("Kavo Browser").value_or(Rect{}) << ", expected " << expected_pane(xw).value_or(Rect{})
      << " " << text_of("[data-testid=\"ws-middle\"]");
  // The page's own view of the pane has to agree with where the window was found.
  EXPECT_EQ(run("return document.querySelector('[data-testid=\"ws-middle\"] [data-browser-status]').getAttribute('data-browser-status');"),
            Json("embedded"));

  // Home replaces the workspace: the pane hides and keeps its page.
  click("[data-testid=\"ws-left-panel\"] .kavo-ws-left__back");
  ASSERT_TRUE(wait_for_page("return document.querySelector('.kavo-hub-app[data-screen=\"home\"]') !== null;"))
      << run("return document.querySelector('.kavo-hub-app').getAttribute('data-screen');").dump();
  // A window that cannot be found is replaced by a viewable one, so the wait passes only when the
  // pane still exists and is hidden, not when it was destroyed.
  EXPECT_TRUE(wait_until([&] { return !xw.rect("Kavo Browser").value_or(Rect{.viewable = true}).viewable; }, 10s))
      << "pane " << xw.rect("Kavo Browser").value_or(Rect{});

  // Back to the same session from the sidebar: the pane shows again over the new host.
  const auto sidebar_row = ".kavo-hub-sidebar [data-session-id=" + js(session) + "]";
  // The row may be drawn a little after the home screen, and click() needs it to be there.
  ASSERT_TRUE(wait_until([&] { return count_of(sidebar_row) == 1; }, 10s)) << text_of(".kavo-hub-sidebar");
  click(sidebar_row);
  ASSERT_TRUE(wait_for_page("return document.querySelector(" + js(kBrowserHost) + ") !== null;"));
  // The pane is expected to return for the same session, so this is settled before its position is
  // checked.
  ASSERT_EQ(text_of("[data-testid=\"chat-session-id\"]"), session);
  EXPECT_TRUE(wait_until([&] { return pane_docked(xw); }, 10s))
      << "pane " << xw.rect("Kavo Browser").value_or(Rect{}) << ", expected " << expected_pane(xw).value_or(Rect{});
}

TEST_F(WorkspaceSignedInXvfb, ARightClickOnASessionRowOpensTheSessionMenuAndEscapeGivesTheRowTheFocusBack) {
  // The active session's row: the driver releases the right button as the left one, and the
  // click that follows opens the session already open (its row is drawn anew).
  constexpr auto kRow = "[data-testid=\"ws-left-panel\"] [data-session-id][aria-current=\"true\"]";
  constexpr auto kMenu = "[role=\"menu\"][aria-label=\"Session options\"]";
  ASSERT_TRUE(wait_until([&] { return count_of(kRow) == 1; }, 30s)) << text_of("[data-testid=\"ws-left-panel\"]");
  ASSERT_TRUE(wait_for_page("return document.querySelector('.kavo-splash-stage') === null;")) << "the splash stayed";
  const auto session = text_of("[data-testid=\"chat-session-id\"]");
  // Makes sure that the marked row and the open chat are the same session, as the click below
  // would otherwise switch sessions.
  ASSERT_EQ(run("return document.querySelector(" + js(kRow) + ").getAttribute('data-session-id');"), Json(session));
  const auto at = rect_of(kRow);
  ASSERT_TRUE(at.is_object());
  const int x = static_cast<int>(at["x"].get<double>() + at["w"].get<double>() / 2);
  const int y = static_cast<int>(at["y"].get<double>() + at["h"].get<double>() / 2);
  // Button 2 is the right one in the driver's protocol. The press and release happen at the middle
  // of the row.
  const Json right_click{{"actions",
                          Json::array({{{"type", "pointer"},
                                        {"id", "mouse"},
                                        {"parameters", {{"pointerType", "mouse"}}},
                                        {"actions", Json::array({{{"type", "pointerMove"}, {"x", x}, {"y", y}, {"origin", "viewport"}},
                                                                 {{"type", "pointerDown"}, {"button", 2}},
                                                                 {{"type", "pointerUp"}, {"button", 2}}})}}})}};
  shared->app.wd->call("POST", "/actions", right_click);
  shared->app.wd->call("DELETE", "/actions");
  ASSERT_TRUE(wait_for_page("return document.querySelector(" + js(kMenu) + ") !== null;", 10s)) << text_of("body");
  // The menu holds the focus, so the keyboard reaches it.
  ASSERT_TRUE(wait_for_page("return !!document.activeElement && !!document.activeElement.closest(" + js(kMenu) + ");", 10s))
      << run("return document.activeElement ? document.activeElement.outerHTML : null;").dump();

  // No selector, so the focus stays in the menu and the key goes there.
  press_keys("", {"\xEE\x80\x8C"});  // Escape
  ASSERT_TRUE(wait_for_page("return document.querySelector(" + js(kMenu) + ") === null;", 10s));
  // The row is looked up again on each round, because an element kept from before the click may
  // have been replaced by a new one.
  EXPECT_TRUE(wait_for_page("return document.activeElement === document.querySelector(" + js(kRow) + ");", 10s))
      << run("return document.activeElement ? document.activeElement.outerHTML : null;").dump();
  // Neither the click that follows the right button nor the menu may have changed the open
  // session.
  EXPECT_EQ(text_of("[data-testid=\"chat-session-id\"]"), session);
}

}  // namespace
