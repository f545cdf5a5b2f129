// Push-to-talk hotkeys against a real X server: keys injected with XTest reach the X11
// hook, the matcher and the bridge; in the real program they reach the pages, and a
// rebinding sent by a page takes effect.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>
#include <string>

#include "features/hotkeys/hotkeys.hpp"
#include "platform/fake/fake_app.hpp"
#include "platform/x11/x11_input_hook.hpp"
#include "runtime/runtime.hpp"
#include "support/eventually.hpp"
#include "util/json.hpp"
#include "xvfb_support.hpp"

// Last: Xlib's macros would break the headers above.
#include "support/xkb_keys.hpp"
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef Status

namespace {

using namespace kavo::test;
using kavo::util::Json;

constexpr auto kStartTimeout = 90s;

using Keyboard = kavo::test::XTestKeys;


// The real hook, matcher and bridge on a display, with the events the pages would hear.
struct HotkeysOn {
  kavo::platform::fake::FakeApp app;
  kavo::runtime::Runtime rt;
  std::shared_ptr<kavo::hotkeys::HotkeyRuntime> runtime;

  std::string start(const std::string& display) {
    kavo::hotkeys::HotkeyDeps deps;
    deps.executor = rt.executor();
    deps.hook = std::make_shared<kavo::platform::x11::X11InputHook>(display);
    auto started = kavo::hotkeys::start_hotkey_bridge(app, std::make_shared<kavo::hotkeys::HotkeyHandlerMap>(), {}, deps);
    if (!started) return started.error().text();
    runtime = *started;
    return {};
  }
  // The names of the events heard so far, with a capture's combination.
  std::vector<std::string> heard() {
    std::vector<std::string> out;
    for (const auto& e : app.events()) {
      if (e.event.rfind("kavo://hotkey-", 0) != 0) continue;
      out.push_back(e.event.substr(14) + (e.payload.contains("combo") ? " " + e.payload["combo"].get<std::string>() : ""));
    }
    return out;
  }
};

TEST(HotkeysXvfb, CtrlSpaceThroughTheRealHookAndBridgeIsPressedThenReleased) {
  Xvfb x;
  ASSERT_TRUE(x.start()) << "Xvfb did not start";
  Keyboard keyboard(x.display);
  ASSERT_TRUE(keyboard.ok());
  kavo::platform::fake::FakeApp app;
  kavo::runtime::Runtime rt;
  kavo::hotkeys::HotkeyDeps deps;
  deps.executor = rt.executor();
  deps.hook = std::make_shared<kavo::platform::x11::X11InputHook>(x.display);
  auto started = kavo::hotkeys::start_hotkey_bridge(app, std::make_shared<kavo::hotkeys::HotkeyHandlerMap>(), {}, deps);
  ASSERT_TRUE(started) << started.error().text();

  keyboard.key(XK_space, true);  // Space before Ctrl: no press
  keyboard.key(XK_space, false);
  keyboard.key(XK_Control_R, true);
  keyboard.key(XK_space, true);
  ASSERT_TRUE(eventually([&] { return !app.events_named("kavo://hotkey-pressed").empty(); }));
  EXPECT_TRUE(app.events_named("kavo://hotkey-released").empty());  // still held
  keyboard.key(XK_space, false);
  keyboard.key(XK_Control_R, false);
  ASSERT_TRUE(eventually([&] { return !app.events_named("kavo://hotkey-released").empty(); }));
  const auto pressed = app.events_named("kavo://hotkey-pressed");
  const auto released = app.events_named("kavo://hotkey-released");
  ASSERT_EQ(pressed.size(), 1u);
  ASSERT_EQ(released.size(), 1u);
  EXPECT_EQ(pressed[0].payload["press_id"], "press-0");
  EXPECT_EQ(released[0].payload["press_id"], "press-0");
  EXPECT_LE(pressed[0].payload["ts"].get<std::uint64_t>(), released[0].payload["ts"].get<std::uint64_t>());
}

// Under each layout the default cycle key and a rebound digit fire, and capture names the
// keys as Windows would: by the layout's Latin letter, else by the key's US place.
TEST(HotkeysXvfb, BindingsAndCaptureFollowTheKeyboardLayout) {
  Xvfb x;
  ASSERT_TRUE(x.start()) << "Xvfb did not start";
  Keyboard keyboard(x.display);
  ASSERT_TRUE(keyboard.ok());
  Display* d = XOpenDisplay(x.display.c_str());
  ASSERT_NE(d, nullptr);
  HotkeysOn hotkeys;
  ASSERT_EQ(hotkeys.start(x.display), "");
  const auto tap = [&](const char* key, std::vector<KeySym> modifiers = {}) {
    for (auto m : modifiers) keyboard.key(m, true);
    const unsigned kc = keycode_named(d, key);
    XTestFakeKeyEvent(d, kc, True, CurrentTime);
    XTestFakeKeyEvent(d, kc, False, CurrentTime);
    XSync(d, False);
    for (auto m : modifiers) keyboard.key(m, false);
  };
  struct Case {
    const char* layout;
    const char* letter_keys[2];  // XKB names of two keys captured alone
    const char* captured[2];
  };
  const Case cases[] = {
      {"us", {"AD01", "AB07"}, {"KeyQ", "KeyM"}},
      {"fr", {"AD01", "AC10"}, {"KeyA", "KeyM"}},
      {"de", {"AD06", "AB01"}, {"KeyZ", "KeyY"}},
      {"ru", {"AD01", "AB05"}, {"KeyQ", "KeyB"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.layout);
    ASSERT_TRUE(output_of({"setxkbmap", "-display", x.display, c.layout}, {}));
    const unsigned b_key = keycode_named(d, "AB05");
    ASSERT_TRUE(wait_until([&] { return hotkeys.runtime->hook->code_for_hardware_key(b_key) == 66u; }, 10s));
    hotkeys.app.clear_events();
    ASSERT_TRUE(kavo::hotkeys::apply_hotkey_bindings(*hotkeys.runtime, {}));
    tap("AB05", {XK_Alt_L});  // Alt+KeyB
    ASSERT_TRUE(kavo::hotkeys::apply_hotkey_bindings(*hotkeys.runtime, {"Ctrl+Digit1", "Ctrl+Tab", "Alt+KeyB"}));
    tap("AE01", {XK_Control_L});  // Ctrl+Digit1: the digit on AZERTY's second level
    EXPECT_TRUE(wait_until([&] { return hotkeys.heard().size() >= 3; }, 10s));  // the release comes with a tick
    kavo::hotkeys::set_hotkey_capturing(*hotkeys.runtime, true);
    tap(c.letter_keys[0], {XK_Shift_L});
    tap(c.letter_keys[1]);
    tap("AE01", {XK_Control_L});
    const std::vector<std::string> want = {"cycle",
                                           "pressed",
                                           "released",
                                           std::string("capture Shift+") + c.captured[0],
                                           std::string("capture ") + c.captured[1],
                                           "capture Ctrl+Digit1"};
    EXPECT_TRUE(wait_until([&] { return hotkeys.heard().size() >= want.size(); }, 10s));
    kavo::hotkeys::set_hotkey_capturing(*hotkeys.runtime, false);  // once the hook has seen the keys
    EXPECT_EQ(hotkeys.heard(), want);
  }
  XCloseDisplay(d);
}

// Capture mode takes every key and the middle/extra buttons from the program in front;
// once it ends, that program gets them again while the hook still sees them.
TEST(HotkeysXvfb, CaptureModeKeepsKeysAndButtonsFromOtherPrograms) {
  Xvfb x;
  ASSERT_TRUE(x.start()) << "Xvfb did not start";
  Keyboard keyboard(x.display);
  ASSERT_TRUE(keyboard.ok());
  OtherProgram game(x.display);
  ASSERT_TRUE(game.ok());
  Display* d = XOpenDisplay(x.display.c_str());
  ASSERT_NE(d, nullptr);
  XTestFakeMotionEvent(d, 0, 100, 100, CurrentTime);  // over the game's window
  XSync(d, False);
  HotkeysOn hotkeys;
  ASSERT_EQ(hotkeys.start(x.display), "");
  ASSERT_TRUE(kavo::hotkeys::apply_hotkey_bindings(*hotkeys.runtime, {"Mouse3", "Ctrl+Tab", "Alt+KeyB"}));
  const auto click = [&](unsigned button) {
    XTestFakeButtonEvent(d, button, True, CurrentTime);
    XTestFakeButtonEvent(d, button, False, CurrentTime);
    XSync(d, False);
  };

  // Normal mode passes everything on, a bound button included.
  keyboard.key(XK_k, true);
  keyboard.key(XK_k, false);
  click(2);
  ASSERT_TRUE(wait_until([&] { return game.received() == std::make_pair(1, 1); }, 10s)) << game.received().first;
  ASSERT_TRUE(wait_until([&] { return hotkeys.heard().size() == 2; }, 10s));  // pressed, released

  kavo::hotkeys::set_hotkey_capturing(*hotkeys.runtime, true);
  keyboard.chord(XK_Shift_L, XK_k);
  for (unsigned b : {2u, 8u, 9u}) click(b);
  EXPECT_TRUE(wait_until([&] { return hotkeys.heard().size() >= 6; }, 10s));
  EXPECT_EQ(hotkeys.heard(), (std::vector<std::string>{"pressed", "released", "capture Shift+KeyK", "capture Mouse3",
                                                       "capture Mouse4", "capture Mouse5"}));
  EXPECT_EQ(game.received(), std::make_pair(1, 1));

  kavo::hotkeys::set_hotkey_capturing(*hotkeys.runtime, false);
  ASSERT_TRUE(wait_until(
      [&] {
        keyboard.key(XK_k, true);
        keyboard.key(XK_k, false);
        return game.received().first > 1;
      },
      10s));
  click(8);
  EXPECT_TRUE(wait_until([&] { return game.received().second == 2; }, 10s));
  XCloseDisplay(d);
}

// The program under Xvfb: what the hub page hears, and a rebinding it sends.
TEST(HotkeysXvfb, ThePagesHearTheHotkeysAndARebindingFromAPageTakesEffect) {
  DriverSession session;
  ASSERT_EQ(session.start_on_hub(kStartTimeout), "");
  Driver& wd = *session.wd;
  ASSERT_EQ(wd.run_async("window.__heard = []; const s = window.__KAVO_SHELL__;"
                         "Promise.all(['kavo://hotkey-pressed', 'kavo://hotkey-released', 'kavo://hotkey-stop']"
                         "  .map(n => s.listen(n, e => window.__heard.push([e.event, e.payload.press_id ?? null]))))"
                         ".then(() => done(true), e => done(String(e)));"),
            Json(true));
  const auto heard = [&](std::size_t n) {
    return wait_until([&] { return wd.run("return window.__heard.length;") == Json(n); }, 30s);
  };

  Keyboard keyboard(session.x.display);
  ASSERT_TRUE(keyboard.ok());
  keyboard.chord(XK_Control_L, XK_space);
  ASSERT_TRUE(heard(2)) << wd.run("return window.__heard;").dump();
  keyboard.chord(XK_Control_L, XK_Tab);
  ASSERT_TRUE(heard(3)) << wd.run("return window.__heard;").dump();
  EXPECT_EQ(wd.run("return window.__heard;"),
            Json::parse(R"([["kavo://hotkey-pressed","press-0"],["kavo://hotkey-released","press-0"],)"
                        R"(["kavo://hotkey-stop",null]])"));

  // A refused rebinding changes nothing; an accepted one takes effect at once.
  EXPECT_EQ(wd.run_async(invoke_script("hotkey_apply_bindings",
                                       {{"bindings", {{"ask_combo", "F5"}, {"stop_combo", "Ctrl+tab"},
                                                      {"cycle_combo", "Alt+KeyB"}}}})),
            Json({{"err", "platform error: unknown key code: tab"}}));
  EXPECT_EQ(wd.run_async(invoke_script("hotkey_apply_bindings",
                                       {{"bindings", {{"ask_combo", "Shift+F5"}, {"stop_combo", "Ctrl+Tab"},
                                                      {"cycle_combo", "Alt+KeyB"}}}})),
            Json({{"ok", nullptr}}));
  EXPECT_TRUE(same_json(wd.run_async(invoke_script("hotkey_get_bindings", Json::object())),
                        {{"ok", {{"ask_combo", "Shift+F5"}, {"stop_combo", "Ctrl+Tab"}, {"cycle_combo", "Alt+KeyB"}}}}));
  keyboard.chord(XK_Control_L, XK_space);  // the old push-to-talk key: nothing
  keyboard.chord(XK_Shift_L, XK_F5);
  ASSERT_TRUE(heard(5)) << wd.run("return window.__heard;").dump();
  EXPECT_EQ(wd.run("return window.__heard.slice(3);"),
            Json::parse(R"([["kavo://hotkey-pressed","press-1"],["kavo://hotkey-released","press-1"]])"));
  wd.end();
}

// The hub has the keyboard focus: its page types as usual, but the push-to-talk key and,
// while a new binding is captured, every key are kept from it.
TEST(HotkeysXvfb, OurFocusedWindowKeepsTheHotkeysFromItsPage) {
  DriverSession session;
  ASSERT_EQ(session.start_on_hub(kStartTimeout), "");
  Driver& wd = *session.wd;
  ASSERT_EQ(wd.run_async("window.__keys = []; window.__heard = []; const s = window.__KAVO_SHELL__;"
                         "const input = document.createElement('input'); document.body.appendChild(input);"
                         "window.addEventListener('keydown', e => window.__keys.push(e.key), true);"
                         "input.focus();"
                         "Promise.all(['kavo://hotkey-pressed', 'kavo://hotkey-released', 'kavo://hotkey-capture']"
                         "  .map(n => s.listen(n, e => window.__heard.push([e.event, e.payload.combo ?? null]))))"
                         ".then(() => done(true), e => done(String(e)));"),
            Json(true));
  ASSERT_TRUE(output_of({"xdotool", "search", "--onlyvisible", "--name", "^Kavo Hub$", "windowfocus", "--sync"},
                        {{"DISPLAY", session.x.display}}));
  ASSERT_TRUE(wait_until([&] { return wd.run("return document.hasFocus();") == Json(true); }, 30s));

  Keyboard keyboard(session.x.display);
  ASSERT_TRUE(keyboard.ok());
  const auto keys = [&] { return wd.run("return window.__keys;"); };
  const auto heard = [&] { return wd.run("return window.__heard;"); };
  keyboard.key(XK_a, true);
  keyboard.key(XK_a, false);
  keyboard.chord(XK_Control_L, XK_space);
  keyboard.key(XK_b, true);
  keyboard.key(XK_b, false);
  ASSERT_TRUE(wait_until([&] { return keys().size() == 3 && heard().size() == 2; }, 30s))
      << keys().dump() << heard().dump();
  EXPECT_EQ(keys(), Json::parse(R"(["a","Control","b"])"));  // the space stayed with us
  EXPECT_EQ(heard(), Json::parse(R"([["kavo://hotkey-pressed",null],["kavo://hotkey-released",null]])"));

  ASSERT_EQ(wd.run_async(invoke_script("hotkey_set_capturing", {{"capturing", true}})), Json({{"ok", nullptr}}));
  keyboard.chord(XK_Shift_L, XK_k);
  ASSERT_TRUE(wait_until([&] { return heard().size() == 3; }, 30s)) << heard().dump();
  EXPECT_EQ(heard()[2], Json::parse(R"(["kavo://hotkey-capture","Shift+KeyK"])"));
  ASSERT_EQ(wd.run_async(invoke_script("hotkey_set_capturing", {{"capturing", false}})), Json({{"ok", nullptr}}));
  keyboard.key(XK_c, true);
  keyboard.key(XK_c, false);
  ASSERT_TRUE(wait_until([&] { return keys().size() == 4; }, 30s)) << keys().dump();
  EXPECT_EQ(keys(), Json::parse(R"(["a","Control","b","c"])"));  // nothing of the captured Shift+K
  EXPECT_EQ(wd.run("return document.querySelector('input').value;"), Json("abc"));
  wd.end();
}

// The hub has the focus: a button bound as the push-to-talk key is kept from its page, other
// middle/extra buttons reach it.
TEST(HotkeysXvfb, OurFocusedWindowKeepsABoundButtonFromItsPage) {
  DriverSession session;
  ASSERT_EQ(session.start_on_hub(kStartTimeout), "");
  Driver& wd = *session.wd;
  ASSERT_EQ(wd.run_async("window.__buttons = []; window.__heard = []; const s = window.__KAVO_SHELL__;"
                         "for (const t of ['mousedown', 'mouseup'])"
                         "  window.addEventListener(t, e => window.__buttons.push(t + ' ' + e.button), true);"
                         "Promise.all(['kavo://hotkey-pressed', 'kavo://hotkey-released']"
                         "  .map(n => s.listen(n, e => window.__heard.push(e.event))))"
                         ".then(() => done(true), e => done(String(e)));"),
            Json(true));
  EXPECT_EQ(wd.run_async(invoke_script("hotkey_apply_bindings",
                                       {{"bindings", {{"ask_combo", "Mouse4"}, {"stop_combo", "Ctrl+Tab"},
                                                      {"cycle_combo", "Alt+KeyB"}}}})),
            Json({{"ok", nullptr}}));
  ASSERT_TRUE(output_of({"xdotool", "search", "--onlyvisible", "--name", "^Kavo Hub$", "windowfocus", "--sync"},
                        {{"DISPLAY", session.x.display}}));
  ASSERT_TRUE(wait_until([&] { return wd.run("return document.hasFocus();") == Json(true); }, 30s));

  Display* d = XOpenDisplay(session.x.display.c_str());
  ASSERT_NE(d, nullptr);
  XTestFakeMotionEvent(d, 0, 600, 400, CurrentTime);  // over the hub's page
  for (unsigned b : {2u, 8u}) {
    XTestFakeButtonEvent(d, b, True, CurrentTime);
    XTestFakeButtonEvent(d, b, False, CurrentTime);
  }
  XSync(d, False);
  const auto buttons = [&] { return wd.run("return window.__buttons;"); };
  const auto heard = [&] { return wd.run("return window.__heard;"); };
  ASSERT_TRUE(wait_until([&] { return buttons().size() == 2 && heard().size() == 2; }, 30s))
      << buttons().dump() << heard().dump();
  EXPECT_EQ(buttons(), Json::parse(R"(["mousedown 1","mouseup 1"])"));  // the middle button only
  EXPECT_EQ(heard(), Json::parse(R"(["kavo://hotkey-pressed","kavo://hotkey-released"])"));
  XCloseDisplay(d);
  wd.end();
}

}  // namespace
