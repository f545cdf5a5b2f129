// Push-to-talk hotkeys against a real X server: keys injected with XTest reach the X11
// hook, the matcher and the bridge; in the real program they reach the pages, and a
// rebinding sent by a page takes effect.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "features/hotkeys/hotkeys.hpp"
#include "platform/fake/fake_app.hpp"
#include "platform/x11/x11_input_hook.hpp"
#include "runtime/runtime.hpp"
#include "support/eventually.hpp"
#include "util/json.hpp"
#include "xvfb_support.hpp"

// Last: Xlib's macros would break the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef Status

namespace {

using namespace kavo::test;
using kavo::util::Json;

constexpr auto kStartTimeout = 90s;

// XTest input into the display.
class Keyboard {
public:
  explicit Keyboard(const std::string& display) : d_(XOpenDisplay(display.c_str())) {}
  ~Keyboard() {
    if (d_) XCloseDisplay(d_);
  }
  bool ok() const { return d_ != nullptr; }
  void key(KeySym sym, bool down) {
    XTestFakeKeyEvent(d_, XKeysymToKeycode(d_, sym), down ? True : False, CurrentTime);
    XSync(d_, False);
  }
  void chord(KeySym modifier, KeySym sym) {
    key(modifier, true);
    key(sym, true);
    key(sym, false);
    key(modifier, false);
  }

private:
  Display* d_;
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

// The program under Xvfb: what the hub page hears, and a rebinding it sends.
TEST(HotkeysXvfb, ThePagesHearTheHotkeysAndARebindingFromAPageTakesEffect) {
  Xvfb x;
  ASSERT_TRUE(x.start()) << "Xvfb did not start";
  Environment env;
  DriverSession session;
  ASSERT_EQ(session.start(x.display, env), "");
  Driver& wd = *session.wd;
  ASSERT_EQ(open_hub_page(wd, kStartTimeout), "");
  ASSERT_EQ(wd.run_async("window.__heard = []; const s = window.__KAVO_SHELL__;"
                         "Promise.all(['kavo://hotkey-pressed', 'kavo://hotkey-released', 'kavo://hotkey-stop']"
                         "  .map(n => s.listen(n, e => window.__heard.push([e.event, e.payload.press_id ?? null]))))"
                         ".then(() => done(true), e => done(String(e)));"),
            Json(true));
  const auto heard = [&](std::size_t n) {
    return wait_until([&] { return wd.run("return window.__heard.length;") == Json(n); }, 30s);
  };

  Keyboard keyboard(x.display);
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
  Xvfb x;
  ASSERT_TRUE(x.start()) << "Xvfb did not start";
  Environment env;
  DriverSession session;
  ASSERT_EQ(session.start(x.display, env), "");
  Driver& wd = *session.wd;
  ASSERT_EQ(open_hub_page(wd, kStartTimeout), "");
  ASSERT_EQ(wd.run_async("window.__keys = []; window.__heard = []; const s = window.__KAVO_SHELL__;"
                         "const input = document.createElement('input'); document.body.appendChild(input);"
                         "window.addEventListener('keydown', e => window.__keys.push(e.key), true);"
                         "input.focus();"
                         "Promise.all(['kavo://hotkey-pressed', 'kavo://hotkey-released', 'kavo://hotkey-capture']"
                         "  .map(n => s.listen(n, e => window.__heard.push([e.event, e.payload.combo ?? null]))))"
                         ".then(() => done(true), e => done(String(e)));"),
            Json(true));
  ASSERT_TRUE(output_of({"xdotool", "search", "--onlyvisible", "--name", "^Kavo Hub$", "windowfocus", "--sync"},
                        {{"DISPLAY", x.display}}));
  ASSERT_TRUE(wait_until([&] { return wd.run("return document.hasFocus();") == Json(true); }, 30s));

  Keyboard keyboard(x.display);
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

}  // namespace
