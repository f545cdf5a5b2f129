// The hotkey machinery as the program wires it, over a fake hook: its start, rebinding,
// capture, and the four commands through the real command table and dispatcher.
#include "features/hotkeys/hotkeys.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fake/fake_app.hpp"
#include "platform/fake/fake_clock.hpp"
#include "platform/fake/fake_global_shortcuts.hpp"
#include "platform/fake/fake_input_hook.hpp"
#include "platform/shell/command_args.hpp"
#include "support/command_call.hpp"
#include "support/eventually.hpp"
#include "support/stderr_capture.hpp"
#include "util/json.hpp"

namespace kavo::hotkeys {
namespace {

using namespace std::chrono_literals;
using util::Json;

constexpr std::uint32_t kCtrlL = 162, kSpace = 32, kKeyK = 75, kF5 = 116, kF9 = 120;

// Runs the bridge on a real runtime against fakes. Tests set hook, shortcuts and wayland_session
// before calling start(), because deps() reads them at that moment. Events reach the app from the
// runtime, so tests wait for them with seen() instead of looking right after a key press.
class Hotkeys : public ::testing::Test {
public:
  platform::fake::FakeApp app;
  platform::fake::FakeClock clock{1'700'000'000'000};
  std::shared_ptr<platform::fake::FakeInputHook> hook = std::make_shared<platform::fake::FakeInputHook>();
  // Shared with the bridge, which enters the ask text here; a text that is already present makes
  // the next start fail.
  std::shared_ptr<HotkeyHandlerMap> handlers = std::make_shared<HotkeyHandlerMap>();
  std::shared_ptr<platform::fake::FakeGlobalShortcuts> shortcuts;  // set: the desktop has them
  bool wayland_session = false;
  // Has to stay the last member, as C++ destroys members in reverse order of declaration.
  runtime::Runtime rt;  // ends the bridge before the app, clock and hook go

  HotkeyDeps deps() {
    HotkeyDeps d;
    d.executor = rt.executor();
    d.hook = hook;
    d.clock = &clock;
    d.timings = {5ms, 30000ms};
    d.shortcuts = shortcuts;
    d.wayland_session = wayland_session;
    return d;
  }
  // A failed start is reported here and gives nullptr, so a test that goes on to use the runtime
  // should assert on it first. Without an argument the bindings are Ctrl+Space, Ctrl+Tab and
  // Alt+KeyB.
  std::shared_ptr<HotkeyRuntime> start(const HotkeyBindings& bindings = {}) {
    auto started = start_hotkey_bridge(app, handlers, bindings, deps());
    EXPECT_TRUE(started) << started.error().text();
    return started ? *started : nullptr;
  }
  // Waits for at least n events, counted since the app was created or last cleared. It can't show
  // that there are no more than n, so tests that care compare the exact size afterwards.
  bool seen(std::string_view event, std::size_t n = 1) {
    return test::eventually([&] { return app.events_named(event).size() >= n; });
  }
  void tap(std::uint32_t code) {
    hook->press(code);
    hook->release(code);
  }
};

TEST_F(Hotkeys, StartLogsTheInstalledHookAndAPressReachesThePages) {
  // Must exist before start(), which writes the two lines checked at the end.
  test::StderrCapture err;
  auto runtime = start();
  ASSERT_TRUE(runtime);
  EXPECT_EQ(hook->starts(), 1);
  // Just the ask text is entered in the map; stop and cycle are not.
  ASSERT_EQ(handlers->handlers.size(), 1u);
  EXPECT_TRUE(handlers->handlers.contains("Ctrl+Space"));
  EXPECT_EQ(runtime->bindings(), HotkeyBindings{});

  hook->press(kCtrlL);
  hook->press(kSpace);
  ASSERT_TRUE(seen("kavo://hotkey-pressed"));
  hook->release(kSpace);
  ASSERT_TRUE(seen("kavo://hotkey-released"));
  EXPECT_EQ(app.events_named("kavo://hotkey-released")[0].payload["press_id"], "press-0");
  const auto lines = err.lines();
  // No exact count here, because the press and its release write log lines of their own after the
  // two from the start.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "[hotkey] LL keyboard hook installed (non-consuming pass-through)");
  EXPECT_EQ(lines[1], "[hotkey] LL mouse hook installed (mouse-button hotkeys enabled)");
}

TEST_F(Hotkeys, AHookThatCannotStartIsLoggedAndTheRuntimeStillAnswers) {
  struct Case {
    const char* name;
    // Prepares the fresh hook of a row before the bridge sees it.
    std::function<void(platform::fake::FakeInputHook&)> setup;  // nullptr: no hook at all
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"no display", [](platform::fake::FakeInputHook& h) { h.fail_start("cannot open display :59"); },
       {"[hotkey] input hook: cannot open display :59", "[hotkey] LL keyboard hook install FAILED"}},
      {"keys only", [](platform::fake::FakeInputHook& h) { h.set_install({false}); },
       {"[hotkey] LL keyboard hook installed (non-consuming pass-through)",
        "[hotkey] LL mouse hook install FAILED (mouse-button hotkeys disabled)"}},
      {"no hook at all", nullptr, {"[hotkey] input hook: no input hook", "[hotkey] LL keyboard hook install FAILED"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    hook = std::make_shared<platform::fake::FakeInputHook>();
    // A new map for each row: Ctrl+Space left over from the row before would be refused as already
    // registered.
    handlers = std::make_shared<HotkeyHandlerMap>();
    if (c.setup)
      c.setup(*hook);
    else
      hook = nullptr;
    test::StderrCapture err;
    // A missing or failing hook is no error of the start itself; it shows in the log, and the
    // runtime is returned all the same.
    auto runtime = start();
    ASSERT_TRUE(runtime);
    EXPECT_EQ(err.lines(), c.lines);
    // Bindings are kept by the runtime, so they can be changed and read back with no hook running.
    EXPECT_TRUE(apply_hotkey_bindings(*runtime, {"F1", "F2", "F3"}));
    EXPECT_EQ(runtime->bindings(), (HotkeyBindings{"F1", "F2", "F3"}));
  }
}

TEST_F(Hotkeys, StartRefusesBadTextsAndATakenAskTextBeforeAnythingRuns) {
  struct Case {
    HotkeyBindings bindings;
    std::string error;
  };
  // The first bad text in the order ask, stop, cycle decides the error: the second row reports
  // Hyper and not the Bad behind it. An empty text counts as an unknown key code, so its message
  // ends after the colon.
  const Case cases[] = {
      {{"Ctrl+space", "Bad", "Bad"}, "platform error: unknown key code: space"},
      {{"Ctrl+Space", "Hyper+Tab", "Bad"}, "platform error: unknown modifier: Hyper"},
      {{"Ctrl+Space", "Ctrl+Tab", ""}, "platform error: unknown key code: "},
  };
  for (const auto& c : cases) {
    auto started = start_hotkey_bridge(app, handlers, c.bindings, deps());
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().text(), c.error);
  }
  // All three texts are checked before the ask text is registered or the hook started, so a
  // refusal leaves nothing to undo.
  EXPECT_TRUE(handlers->handlers.empty());
  EXPECT_EQ(hook->starts(), 0);

  // Occupies the ask text by hand. The default bindings parse, so the start gets as far as the
  // registration and fails there, still before the hook.
  handlers->handlers.emplace("Ctrl+Space", [] {});
  auto taken = start_hotkey_bridge(app, handlers, {}, deps());
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().kind, HotkeyError::Kind::AlreadyRegistered);
  EXPECT_EQ(taken.error().text(), "hotkey already registered: Ctrl+Space");
  EXPECT_EQ(hook->starts(), 0);
}

TEST_F(Hotkeys, TheRegisteredHandlerSendsAskDown) {
  auto runtime = start();
  // Calls the entry directly: the pages hear of a press although the hook saw no key.
  handlers->handlers.at("Ctrl+Space")();
  ASSERT_TRUE(seen("kavo://hotkey-pressed"));
}

TEST_F(Hotkeys, OurWindowsKeepTheKeysOfTheBindingsAndInCaptureModeEveryKeyFromTheirPages) {
  // Hardware keycodes as the hook maps them.
  constexpr std::uint32_t kSpaceKey = 65, kCtrlKey = 37, kAKey = 38, kKeypadKey = 87;
  // The windows report hardware keycodes while bindings use the hook's codes, so the filter needs
  // this mapping. kKeypadKey is left out on purpose for the case of a key that maps to nothing.
  hook->set_hardware_key(kSpaceKey, kSpace);
  hook->set_hardware_key(kCtrlKey, kCtrlL);
  // This 65 is a code of the hook and has nothing to do with kSpaceKey, which is 65 as a hardware
  // keycode.
  hook->set_hardware_key(kAKey, 65);
  auto runtime = start();
  ASSERT_TRUE(app.has_key_filter());
  // Returns whether the filter kept the key from the page.
  const auto key = [&](std::uint32_t keycode, bool pressed, platform::shell::KeyModifiers mods = {}) {
    return app.send_key({"main", pressed, keycode, 0, mods, false});
  };
  const platform::shell::KeyModifiers ctrl{.ctrl = true};
  struct Step {
    std::uint32_t keycode;
    bool pressed;
    platform::shell::KeyModifiers mods;
    bool withheld;
  };
  // Ctrl itself reaches the page and Space does so without Ctrl; with Ctrl its down, repeat and up
  // are withheld. The unmapped key passes even with Ctrl.
  const Step normal[] = {
      {kAKey, true, {}, false},     {kAKey, false, {}, false},  {kSpaceKey, true, {}, false},
      {kSpaceKey, false, {}, false}, {kCtrlKey, true, {}, false}, {kSpaceKey, true, ctrl, true},
      {kSpaceKey, true, ctrl, true},  // auto-repeat
      {kSpaceKey, false, ctrl, true}, {kKeypadKey, true, ctrl, false},
  };
  for (const auto& s : normal) EXPECT_EQ(key(s.keycode, s.pressed, s.mods), s.withheld) << s.keycode;

  set_hotkey_capturing(*runtime, true);
  // Includes the unmapped key: capture withholds it although there is no code to look up.
  for (std::uint32_t keycode : {kAKey, kCtrlKey, kKeypadKey}) {
    EXPECT_TRUE(key(keycode, true));
    EXPECT_TRUE(key(keycode, false));
  }
  set_hotkey_capturing(*runtime, false);
  // The same key that was withheld during capture reaches the page again as soon as capture ends.
  EXPECT_FALSE(key(kAKey, true));
}

TEST_F(Hotkeys, WithoutAHookNoKeyIsWithheld) {
  hook->fail_start("cannot open display :59");
  auto runtime = start();
  // The start succeeds but sets no filter, so with no hook to report them the keys stay with the
  // pages.
  EXPECT_FALSE(app.has_key_filter());
}

TEST_F(Hotkeys, ApplyIsAllOrNothing) {
  auto runtime = start();
  ASSERT_TRUE(apply_hotkey_bindings(*runtime, {"F5", "F6", "F7"}));
  // F9 alone would be fine; the bad stop text makes the whole set fail.
  auto refused = apply_hotkey_bindings(*runtime, {"F9", "Bad+F6", "F7"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "platform error: unknown modifier: Bad");
  EXPECT_EQ(runtime->bindings(), (HotkeyBindings{"F5", "F6", "F7"}));
  // F9 is tapped before F5, so had it become the ask key, its press would be counted below and the
  // total would be 2 instead of 1.
  tap(kF9);  // not even the valid ask text took effect
  tap(kF5);
  ASSERT_TRUE(seen("kavo://hotkey-pressed"));
  EXPECT_TRUE(seen("kavo://hotkey-released"));
  EXPECT_EQ(app.events_named("kavo://hotkey-pressed").size(), 1u);
}

TEST_F(Hotkeys, TheDesktopsGlobalShortcutsPressAndReleaseAsTheKeysDo) {
  shortcuts = std::make_shared<platform::fake::FakeGlobalShortcuts>();
  wayland_session = true;
  auto runtime = start();
  ASSERT_TRUE(runtime);
  using platform::input::GlobalShortcut;
  // The desktop gets its own notation: Ctrl+Space becomes CTRL+space and Alt+KeyB becomes ALT+b.
  // The first field is the id that activate() uses later.
  const std::vector<GlobalShortcut> defaults = {{"ask", "Kavo: hold to talk", "CTRL+space"},
                                                {"stop", "Kavo: stop the answer", "CTRL+Tab"},
                                                {"cycle", "Kavo: cycle", "ALT+b"}};
  // Each element of binds() is one request, so all three shortcuts went out together in a single
  // one.
  ASSERT_EQ(shortcuts->binds(), std::vector<std::vector<GlobalShortcut>>{defaults});

  // A hold through the desktop: the same press ids as the hook's, a repeat is no new press.
  ASSERT_TRUE(shortcuts->activate("ask", true));
  // Repeats the activation without a release in between; the count of 1 below shows that it was
  // not taken as a second press.
  ASSERT_TRUE(shortcuts->activate("ask", true));
  ASSERT_TRUE(seen("kavo://hotkey-pressed"));
  shortcuts->activate("ask", false);
  ASSERT_TRUE(seen("kavo://hotkey-released"));
  EXPECT_EQ(app.events_named("kavo://hotkey-pressed").size(), 1u);
  EXPECT_EQ(app.events_named("kavo://hotkey-released")[0].payload["press_id"], "press-0");
  // The hook's hold of the same binding follows with the next id.
  hook->press(kCtrlL);
  // Only Space is released, so Ctrl stays down on the hook. Both sources draw from one counter:
  // the desktop's hold was press-0, this one is press-1.
  tap(kSpace);
  ASSERT_TRUE(seen("kavo://hotkey-released", 2));
  EXPECT_EQ(app.events_named("kavo://hotkey-released")[1].payload["press_id"], "press-1");
  shortcuts->activate("stop", true);
  shortcuts->activate("cycle", true);
  EXPECT_TRUE(seen("kavo://hotkey-stop"));
  EXPECT_TRUE(seen("kavo://hotkey-cycle"));
  // An id that belongs to none of the three shortcuts; it adds no press to the total checked at
  // the end.
  shortcuts->activate("unknown", true);

  // Rebinding asks the desktop again, the same texts do not; a mouse button has no keys to ask for.
  ASSERT_TRUE(apply_hotkey_bindings(*runtime, {"Shift+Meta+F5", "Ctrl+Tab", "Mouse4"}));
  ASSERT_TRUE(apply_hotkey_bindings(*runtime, {"Shift+Meta+F5", "Ctrl+Tab", "Mouse4"}));
  const auto binds = shortcuts->binds();
  // One request from the start and one from the first apply; the second apply changed nothing and
  // made none.
  ASSERT_EQ(binds.size(), 2u);
  // Mouse4 has no trigger, yet cycle stays in the list with an empty one, so the request still has
  // three entries.
  EXPECT_EQ(binds[1], (std::vector<GlobalShortcut>{{"ask", "Kavo: hold to talk", "SHIFT+LOGO+F5"},
                                                   {"stop", "Kavo: stop the answer", "CTRL+Tab"},
                                                   {"cycle", "Kavo: cycle", ""}}));
  // In capture mode a shortcut is no press.
  set_hotkey_capturing(*runtime, true);
  shortcuts->activate("ask", true);
  set_hotkey_capturing(*runtime, false);
  shortcuts->activate("ask", false);
  // Still the two holds from before, press-0 and press-1: the activation during capture added
  // none.
  EXPECT_EQ(app.events_named("kavo://hotkey-pressed").size(), 2u);
}

TEST(ShortcutTrigger, CombinationsInTheDesktopsNotation) {
  // Letters lose their prefix and become lower case, digits lose theirs, and a repeated modifier
  // is written once: Shift+Meta+Digit7 gives SHIFT+LOGO+7. The result is empty for mouse buttons
  // and for texts that don't parse, such as Ctrl+space with its small s.
  const std::pair<const char*, const char*> cases[] = {
      {"Ctrl+Space", "CTRL+space"},   {"Alt+KeyB", "ALT+b"},        {"Shift+Meta+Digit7", "SHIFT+LOGO+7"},
      {"F12", "F12"},                 {"Ctrl+Ctrl+Enter", "CTRL+Return"}, {"Quote", "apostrophe"},
      {"ArrowLeft", "Left"},          {"PageDown", "Page_Down"},    {"Mouse3", ""},
      {"Ctrl+Mouse5", ""},            {"Ctrl+space", ""},
  };
  for (const auto& [combo, trigger] : cases) EXPECT_EQ(shortcut_trigger(combo), trigger) << combo;
}

TEST_F(Hotkeys, RebindingOrCapturingDuringAPressEndsItAtTheNextTick) {
  struct Case {
    const char* name;
    std::function<void(HotkeyRuntime&)> action;
  };
  // The first action applies the bindings that are already in force, so even an unchanged set ends
  // the press.
  const std::vector<Case> cases = {
      {"apply", [](HotkeyRuntime& r) { ASSERT_TRUE(apply_hotkey_bindings(r, HotkeyBindings{})); }},
      {"capture", [](HotkeyRuntime& r) { set_hotkey_capturing(r, true); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Events of the row before would otherwise satisfy seen() at once.
    app.clear_events();
    hook = std::make_shared<platform::fake::FakeInputHook>();
    handlers = std::make_shared<HotkeyHandlerMap>();
    auto runtime = start();
    // Created after start(), so that its lines stay out of the exact comparison below.
    test::StderrCapture err;
    hook->press(kCtrlL);
    hook->press(kSpace);  // held
    ASSERT_TRUE(seen("kavo://hotkey-pressed"));
    // The hook never reports the keys going up in this test, so the released event can only follow
    // from the action.
    c.action(*runtime);
    ASSERT_TRUE(seen("kavo://hotkey-released"));
    // Both rows expect press-0, as the numbering begins anew with each runtime.
    EXPECT_EQ(err.lines(), (std::vector<std::string>{"[hotkey] keydown press_id=press-0",
                                                     "[hotkey] keyup press_id=press-0"}));
    // Stops this row's bridge before the next row starts another one on the same app.
    runtime->bridge.abort();
  }
}

// The rows through the real table and dispatcher, over a runtime the setup hook would
// have registered.
class HotkeyCommands : public Hotkeys {
protected:
  test::FakeServices fakes;
  // Has to follow fakes, which it is built from; app comes from the base class and so exists
  // already.
  test::CommandDriver driver{app, fakes};

  // The arguments are parsed without a check, so args must be valid JSON. Tests of refused calls
  // use well-formed text with wrong or missing members.
  test::Answer call(std::string name, const char* args = "{}") {
    return driver.call(std::move(name), *util::parse_strict(args));
  }
  // Gives the exact compact text, so comparisons cover the order of the members as well as their
  // values.
  std::string bindings_now() { return util::write_compact(*call("hotkey_get_bindings").result); }
};

TEST_F(HotkeyCommands, RowsAreSyncAndAnswerTheirStateError) {
  for (const char* name : {"hotkey_get_bindings", "hotkey_apply_bindings", "hotkey_reset_bindings",
                           "hotkey_get_status", "hotkey_set_capturing"}) {
    SCOPED_TRACE(name);
    // Stays false when the table has no such row, so the check below covers both a missing command
    // and a wrong mode.
    bool found = false;
    for (const auto& row : driver.rows())
      if (row.name == name) found = row.mode == platform::shell::Mode::Sync;
    EXPECT_TRUE(found);
    // Without the managed runtime (its start failed): the shell's state error.
    const auto a = call(name, R"({"bindings":["F1","F2","F3"],"capturing":true})");
    EXPECT_EQ(test::fail_text(a.result), platform::shell::state_missing_error(name, "runtime"));
  }
}

// What the pages are told of the hotkeys' reach: why they do not work, or that they reach
// the program only from X11 windows.
struct StatusCase {
  const char* name;
  std::function<void(Hotkeys&)> setup;
  // The complete JSON answer, compared as text; where an event is sent, its payload must be the
  // same.
  const char* status;
  bool sent;  // the status also goes to every window once the desktop answered
};

// googletest finds this overload by the argument's type and prints the name instead of the raw
// bytes of the struct.
void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }

class HotkeyStatus : public HotkeyCommands, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(HotkeyStatus, SaysHowFarTheKeysReach) {
  // Comes before start(), which reads what the setup changes.
  GetParam().setup(*this);
  auto runtime = start();
  ASSERT_TRUE(runtime);
  // Commands find the runtime among the app's managed states; without this step the call would
  // give the state error.
  ASSERT_TRUE(app.states().manage(runtime));
  auto a = call("hotkey_get_status");
  ASSERT_TRUE(a.result) << a.result.error();
  EXPECT_EQ(util::write_compact(*a.result), GetParam().status);
  const auto sent = app.events_named("kavo://hotkey-status");
  if (GetParam().sent) {
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(util::write_compact(sent[0].payload), GetParam().status);
  } else {
    EXPECT_TRUE(sent.empty());
  }
}

// The message decides the reason: a display that can't be opened gives no_display, while the
// missing XInput extension gives hook_failed.
const auto kNoDisplay = [](Hotkeys& t) { t.hook->fail_start("cannot open display (DISPLAY is not set)"); };
const auto kWithPortal = [](Hotkeys& t) {
  t.wayland_session = true;
  t.shortcuts = std::make_shared<platform::fake::FakeGlobalShortcuts>();
};

// The hook or the desktop's shortcuts are enough for working to be true. x11_windows_only is true
// where a Wayland session has the hook but no shortcuts. With shortcuts and no display, reason is
// null but detail keeps the hook's error.
INSTANTIATE_TEST_SUITE_P(
    Sessions, HotkeyStatus,
    ::testing::Values(
        StatusCase{"X11", [](Hotkeys&) {},
                   R"j({"working":true,"reason":null,"detail":"","wayland_session":false,"global_shortcuts":false,"x11_windows_only":false})j",
                   false},
        StatusCase{"NoDisplay", kNoDisplay,
                   R"j({"working":false,"reason":"no_display","detail":"cannot open display (DISPLAY is not set)","wayland_session":false,"global_shortcuts":false,"x11_windows_only":false})j",
                   false},
        StatusCase{"HookFailed", [](Hotkeys& t) { t.hook->fail_start("the X server has no XInput extension"); },
                   R"j({"working":false,"reason":"hook_failed","detail":"the X server has no XInput extension","wayland_session":false,"global_shortcuts":false,"x11_windows_only":false})j",
                   false},
        StatusCase{"WaylandWithoutShortcuts", [](Hotkeys& t) { t.wayland_session = true; },
                   R"j({"working":true,"reason":null,"detail":"","wayland_session":true,"global_shortcuts":false,"x11_windows_only":true})j",
                   false},
        StatusCase{"WaylandPortalMissing",
                   [](Hotkeys& t) {
                     // Has to run first, since it creates the shortcuts object that is then told
                     // to fail.
                     kWithPortal(t);
                     t.shortcuts->fail_start("the desktop has no GlobalShortcuts portal: no such name");
                   },
                   R"j({"working":true,"reason":null,"detail":"","wayland_session":true,"global_shortcuts":false,"x11_windows_only":true})j",
                   false},
        StatusCase{"WaylandWithShortcuts", kWithPortal,
                   R"j({"working":true,"reason":null,"detail":"","wayland_session":true,"global_shortcuts":true,"x11_windows_only":false})j",
                   true},
        StatusCase{"NoDisplayWithShortcuts",
                   [](Hotkeys& t) {
                     kWithPortal(t);
                     kNoDisplay(t);
                   },
                   R"j({"working":true,"reason":null,"detail":"cannot open display (DISPLAY is not set)","wayland_session":true,"global_shortcuts":true,"x11_windows_only":false})j",
                   true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HotkeyCommands, GetApplyResetAndCapture) {
  auto runtime = start();
  ASSERT_TRUE(app.states().manage(runtime));
  EXPECT_EQ(bindings_now(), R"({"ask_combo":"Ctrl+Space","stop_combo":"Ctrl+Tab","cycle_combo":"Alt+KeyB"})");

  // The members are in a different order from the one in which they are read back, so they are
  // matched by name. Shift+Ctrl+F6 comes back as written and is not put into a fixed modifier
  // order.
  auto a = call("hotkey_apply_bindings", R"({"bindings":{"cycle_combo":"Mouse4","ask_combo":"F5","stop_combo":"Shift+Ctrl+F6"}})");
  ASSERT_TRUE(a.result) << a.result.error();
  EXPECT_EQ(*a.result, Json(nullptr));
  EXPECT_EQ(bindings_now(), R"({"ask_combo":"F5","stop_combo":"Shift+Ctrl+F6","cycle_combo":"Mouse4"})");
  tap(kF5);
  ASSERT_TRUE(seen("kavo://hotkey-pressed"));

  struct Refusal {
    const char* command;
    const char* args;
    std::string error;
  };
  // Bindings may come as an object or as an array of three. Both forms fail on a bad combination
  // or a missing part, and each message tells which.
  const Refusal refusals[] = {
      {"hotkey_apply_bindings", R"({"bindings":["F9","Ctrl+space","F7"]})", "platform error: unknown key code: space"},
      {"hotkey_apply_bindings", R"({"bindings":{"ask_combo":"","stop_combo":"F2","cycle_combo":"F3"}})",
       "platform error: unknown key code: "},
      {"hotkey_apply_bindings", R"({})",
       "invalid args `bindings` for command `hotkey_apply_bindings`: command hotkey_apply_bindings missing required "
       "key bindings"},
      {"hotkey_apply_bindings", R"({"bindings":{"ask_combo":"F9","stop_combo":"F2"}})",
       "invalid args `bindings` for command `hotkey_apply_bindings`: missing field `cycle_combo`"},
      {"hotkey_apply_bindings", R"({"bindings":["F9","F2"]})",
       "invalid args `bindings` for command `hotkey_apply_bindings`: invalid length 2, expected struct "
       "HotkeyBindings with 3 elements"},
      {"hotkey_set_capturing", R"({})",
       "invalid args `capturing` for command `hotkey_set_capturing`: command hotkey_set_capturing missing required "
       "key capturing"},
      {"hotkey_set_capturing", R"({"capturing":"yes"})",
       "invalid args `capturing` for command `hotkey_set_capturing`: invalid type: string \"yes\", expected a "
       "boolean"},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.args);
    EXPECT_EQ(test::fail_text(call(r.command, r.args).result), r.error);
  }
  // F9 was a valid ask text in two of the refused calls, yet the earlier bindings are still
  // complete.
  EXPECT_EQ(bindings_now(), R"({"ask_combo":"F5","stop_combo":"Shift+Ctrl+F6","cycle_combo":"Mouse4"})");

  a = call("hotkey_set_capturing", R"({"capturing":true})");
  EXPECT_EQ(*a.result, Json(nullptr));
  // Pressed while capturing, so it becomes part of the captured text. It is not released again in
  // this test, which the Space at the end depends on.
  hook->press(kCtrlL);
  tap(kKeyK);
  ASSERT_TRUE(seen("kavo://hotkey-capture"));
  EXPECT_EQ(util::write_compact(app.events_named("kavo://hotkey-capture")[0].payload), R"({"combo":"Ctrl+KeyK"})");
  a = call("hotkey_set_capturing", R"({"capturing":false})");
  EXPECT_EQ(*a.result, Json(nullptr));
  // Ctrl+KeyK is no binding, and with capture over it must not be reported; the count in the last
  // line checks this.
  tap(kKeyK);

  a = call("hotkey_reset_bindings");
  EXPECT_EQ(*a.result, Json(nullptr));
  EXPECT_EQ(bindings_now(), R"({"ask_combo":"Ctrl+Space","stop_combo":"Ctrl+Tab","cycle_combo":"Alt+KeyB"})");
  tap(kSpace);  // Ctrl is still held since the capture: the default ask binding again
  // The first press was that of F5 above, so the second is Space. The function is called just on
  // failure and lists the events that did arrive.
  ASSERT_TRUE(seen("kavo://hotkey-pressed", 2)) << [&] {
    std::string all;
    for (auto& e : app.events()) all += e.event + " " + e.payload.dump() + "\n";
    return all;
  }();
  EXPECT_EQ(app.events_named("kavo://hotkey-capture").size(), 1u);  // nothing after capture ended
}

}  // namespace
}  // namespace kavo::hotkeys
