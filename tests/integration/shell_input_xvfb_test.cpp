// Keys, pointer and monitors of the GTK shell under Xvfb, from the application's side:
// the key filter sees our windows' keys before their pages and may withhold them; the
// pointer and the monitor list are those of the X server.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "shell_harness.hpp"

// Last: Xlib's macros would break the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef Status

namespace {

using namespace kavo::test;
using namespace kavo::platform::shell;
using kavo::util::Json;

// Each step presses (true) or releases (false) the key of a keysym, through XTest.
void type_keys(const std::string& display, const std::vector<std::pair<KeySym, bool>>& steps) {
  ::Display* d = XOpenDisplay(display.c_str());
  // If the display does not open, no key is sent and the caller is not told; a test notices
  // because the key it waits for never arrives.
  if (!d) return;
  for (const auto& [sym, down] : steps) {
    // XTest sends the key to whichever window has the focus, so main must be focused first. The
    // keysym only picks the physical key: XK_y types y, and types Y while a Shift step is held
    // down.
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, sym), down ? True : False, CurrentTime);
    // XSync returns once the server has handled the request, so every step is with the server when
    // this function ends; the application may still be working through them.
    XSync(d, False);
  }
  XCloseDisplay(d);
}

// A press and its release as a list, so that callers can join several taps into one sequence.
std::vector<std::pair<KeySym, bool>> tap(KeySym sym) { return {{sym, true}, {sym, false}}; }

// The keycode of a keysym depends on the server's keyboard map, so the tests ask for it instead of
// fixing a number. 0 stands both for a display that did not open and for a keysym no key carries.
unsigned keycode_of(const std::string& display, KeySym sym) {
  ::Display* d = XOpenDisplay(display.c_str());
  if (!d) return 0;
  const unsigned code = XKeysymToKeycode(d, sym);
  XCloseDisplay(d);
  return code;
}

// "key main press 53 120 0010 0": label, press or release, keycode, keysym, Ctrl Alt Shift Super, repeat.
std::string key_line(const KeyEvent& e) {
  // A char rather than a number: the sum in the return statement runs from left to right on a
  // string, so each bit is appended as a digit. Grouping two bits in brackets would add their
  // character codes.
  const auto bit = [](bool b) { return b ? '1' : '0'; };
  return "key " + e.label + (e.pressed ? " press " : " release ") + std::to_string(e.keycode) + " " +
         std::to_string(e.keysym) + " " + bit(e.modifiers.ctrl) + bit(e.modifiers.alt) + bit(e.modifiers.shift) +
         bit(e.modifiers.super) + " " + (e.repeat ? "1" : "0");
}

// Ends the run with code 0 once main is asked to close, which is how the tests' worker threads
// stop the shell. The dispatch hook keeps a reference to h, so h must outlive the shell; callers
// add their own setup hook.
Hooks closing_hooks(Harness& h) {
  Hooks hooks;
  hooks.on_window_event = [](App& app, const WindowEvent& e) {
    if (e.label == "main" && e.kind == WindowEventKind::CloseRequested) app.exit(0);
  };
  hooks.dispatch = [&h](App&, CommandCall& call) { return h.dispatch(call); };
  return hooks;
}

// The listener sits on window in the capture phase, so it reports a keydown before the input gets
// it. The 'input' report is sent last: once it arrives, the listener and the focused field are
// both in place and keys may be typed.
constexpr const char* kKeyPage = R"JS((() => {
  const s = window.__KAVO_SHELL__;
  const input = document.createElement('input');
  input.id = 'kavo-key-test';
  document.body.appendChild(input);
  window.addEventListener('keydown', e => s.invoke('harness_report', {what: 'keydown', key: e.key}), true);
  input.focus();
  s.invoke('harness_report', {what: 'input', focused: document.activeElement === input});
})();)JS";

// The field's text shows what the keys really entered, independently of the keydown reports.
constexpr const char* kReportValue = R"JS((() => {
  window.__KAVO_SHELL__.invoke('harness_report',
      {what: 'value', value: document.getElementById('kavo-key-test').value});
})();)JS";

// The page's key is the character produced, so "y" and "Y" tell a plain press from a shifted one.
// A report without these fields falls back to empty strings and does not match.
bool is_keydown(const Json& r, const std::string& key) {
  return r.value("what", std::string()) == "keydown" && r.value("key", std::string()) == key;
}

// The shell runs inside run_harness while a worker thread types keys and swaps filters; filters,
// thread and page leave lines and reports behind, and the checks after the run compare those. A
// failed step writes a line starting with "error" and still closes main, so exit code 0 alone does
// not mean success.
TEST(ShellInputXvfb, TheKeyFilterSeesKeysBeforeThePageAndMayWithholdThem) {
  const auto run = run_harness([](Harness& h) {
    auto context = program_context();
    if (!context) return 90;
    Hooks hooks = closing_hooks(h);
    // Shared between the filter and the thread, since either may be the last to use it.
    auto f2_seen = std::make_shared<std::atomic<int>>(0);
    hooks.setup = [&h, f2_seen](App& app) -> Status {
      // Withholds x only; every event is written down.
      app.set_key_filter([&h](const KeyEvent& e) {
        h.out("f1 " + key_line(e));
        // Matches press and release of the plain x alike; with Shift held the keysym would be XK_X
        // and the key would pass.
        return e.keysym == XK_x;
      });
      // The steps block while they wait for pages, focus and reports, so they run beside the shell
      // and setup can return at once.
      std::thread([&h, &app, f2_seen] {
        auto main = app.window("main");
        const auto done = [&] { (void)main->close(); };
        if (!h.page_ready(app, "main")) return h.out("error page never ready"), done();
        (void)main->set_focus();
        // Keys typed before main has the focus would go elsewhere. An error from is_focused counts
        // as not focused yet.
        if (!wait_until([&] { return main->is_focused().value_or(false); }, 30s))
          return h.out("error main has no focus"), done();
        for (const KeySym sym : {XK_x, XK_y, XK_a, XK_Shift_L})
          h.out("code " + std::to_string(sym) + " " + std::to_string(keycode_of(h.display(), sym)));
        (void)main->eval(kKeyPage);
        if (!h.reported("main", "input")) return h.out("error no input"), done();

        // Withheld x; y and Shift+y reach the page.
        auto steps = tap(XK_x);
        // The full sequence is x, y, then Shift down, y down, y up, Shift up. Shift is let go last
        // so that the release of y still carries it.
        for (auto s : tap(XK_y)) steps.push_back(s);
        for (auto s : std::vector<std::pair<KeySym, bool>>{{XK_Shift_L, true}, {XK_y, true}, {XK_y, false},
                                                           {XK_Shift_L, false}})
          steps.push_back(s);
        type_keys(h.display(), steps);
        // Y was typed after x, so once it is reported, an x that had slipped through would already
        // be among the keydowns.
        if (!h.reported("main", [](const Json& r) { return is_keydown(r, "Y"); })) return h.out("error no Y"), done();

        // No filter: everything reaches the page.
        app.set_key_filter({});
        // The first x never reached the page, so the x reported now must come from this tap.
        type_keys(h.display(), tap(XK_x));
        if (!h.reported("main", [](const Json& r) { return is_keydown(r, "x"); })) return h.out("error no x"), done();

        // A filter that withholds everything, then one that withholds nothing.
        app.set_key_filter([&h, f2_seen](const KeyEvent& e) {
          h.out("f2 " + key_line(e));
          ++*f2_seen;
          return true;
        });
        type_keys(h.display(), tap(XK_y));
        // The page hears nothing under this filter, so the filter's own count is the signal. Two
        // events are the press and the release; going on after one would let the next filter see
        // the release.
        if (!wait_until([&] { return f2_seen->load() >= 2; }, 30s)) return h.out("error f2 saw nothing"), done();
        auto repeated = std::make_shared<std::atomic<bool>>(false);
        app.set_key_filter([&h, repeated](const KeyEvent& e) {
          h.out("f3 " + key_line(e));
          if (e.repeat) *repeated = true;
          return false;
        });
        // A held key: the server repeats it.
        type_keys(h.display(), {{XK_a, true}});
        // No early end here: a is still held down, and the next line has to release it.
        if (!wait_until([&] { return repeated->load(); }, 30s)) h.out("error no auto-repeat");
        // z marks the end of the repeats: once the page reports it, all keydowns of a are in.
        type_keys(h.display(), {{XK_a, false}, {XK_z, true}, {XK_z, false}});
        if (!h.reported("main", [](const Json& r) { return is_keydown(r, "z"); })) return h.out("error no z"), done();
        (void)main->eval(kReportValue);
        // Waits for the value before main closes, because the page goes away with it.
        h.reported("main", "value");
        done();
      }).detach();
      return {};
    };
    return kavo::platform::gtk::run_shell(*context, std::move(hooks), {});
  });
  const auto all = run.text();
  ASSERT_TRUE(run.exited_with(0)) << all;
  // index_of answers the number of lines when nothing matches, so equality means no step reported
  // an error.
  EXPECT_EQ(run.index_of("error"), run.lines.size()) << all;

  std::vector<std::string> keys;
  std::optional<Json> value;
  for (const auto& r : run.reports("main")) {
    if (r.value("what", std::string()) == "keydown") keys.push_back(r.value("key", std::string()));
    if (r.value("what", std::string()) == "value") value = r.value("value", Json());
  }
  // The held a reached the page once for each press, the repeats included.
  const auto presses_of_a = std::count(keys.begin(), keys.end(), "a");
  // At least the first press and one repeat; the exact number depends on timing, so the
  // expectations below are built from the count found. With 3 presses the keys are y, Shift, Y, x,
  // a, a, a, z and the text is "yYxaaaz", as Shift enters no character.
  EXPECT_GE(presses_of_a, 2) << all;
  std::vector<std::string> expected_keys = {"y", "Shift", "Y", "x"};
  expected_keys.insert(expected_keys.end(), static_cast<std::size_t>(presses_of_a), "a");
  expected_keys.push_back("z");
  EXPECT_EQ(keys, expected_keys) << all;
  EXPECT_EQ(value, Json("yYx" + std::string(static_cast<std::size_t>(presses_of_a), 'a') + "z")) << all;

  // The filters saw these, in this order (keycodes: those the child's server gave the keysyms).
  const auto code = [&](KeySym s) {
    // The trailing space keeps one keysym from matching a longer one that starts with the same
    // digits. For "code 120 53" the prefix "code 120 " leaves "53"; a missing line gives "?",
    // which makes the expected line fail.
    const std::string prefix = "code " + std::to_string(s) + " ";
    const auto at = run.index_of(prefix);
    return at < run.lines.size() ? run.lines[at].substr(prefix.size()) : std::string("?");
  };
  const auto line = [&](const std::string& filter, const std::string& action, KeySym sym, const std::string& rest) {
    return filter + " key main " + action + " " + code(sym) + " " + rest;  // rest: keysym, modifiers, repeat
  };
  // Modifiers are the state before the event: Shift's own press shows 0000 and its release 0010.
  // The shifted y has keysym 89, the plain one 121.
  const std::vector<std::string> expected = {
      line("f1", "press", XK_x, "120 0000 0"),         line("f1", "release", XK_x, "120 0000 0"),
      line("f1", "press", XK_y, "121 0000 0"),         line("f1", "press", XK_Shift_L, "65505 0000 0"),
      line("f1", "press", XK_y, "89 0010 0"),          line("f1", "release", XK_y, "89 0010 0"),
      line("f1", "release", XK_Shift_L, "65505 0010 0"), line("f2", "press", XK_y, "121 0000 0"),
      line("f2", "release", XK_y, "121 0000 0"),       line("f3", "press", XK_a, "97 0000 0"),
      line("f3", "press", XK_a, "97 0000 1"),          line("f3", "release", XK_a, "97 0000 0"),
  };
  // Other lines may stand between the expected ones; only their order counts. The search resumes
  // at the matched line itself, so two equal entries in the list would be satisfied by a single
  // line.
  auto from = run.lines.begin();
  for (const auto& l : expected) {
    const auto at = std::find(from, run.lines.end(), l);
    EXPECT_NE(at, run.lines.end()) << "missing, or out of order: " << l << "\n" << all;
    if (at != run.lines.end()) from = at;
  }
  // A key the page did not use (Shift) comes back through the toplevel: the filter sees it once.
  EXPECT_EQ(std::count(run.lines.begin(), run.lines.end(), line("f1", "press", XK_Shift_L, "65505 0000 0")), 1) << all;
}

TEST(ShellInputXvfb, PointerMonitorsAndWindowStateComeFromTheXServer) {
  const auto run = run_harness([](Harness& h) {
    auto context = program_context();
    if (!context) return 90;
    Hooks hooks = closing_hooks(h);
    hooks.setup = [&h](App& app) -> Status {
      std::thread([&h, &app] {
        auto main = app.window("main");
        auto popup = app.window("popup");
        const auto done = [&] { (void)main->close(); };
        if (!h.page_ready(app, "main")) return h.out("error page never ready"), done();

        // The second point is the last column of the top row on a screen 1280 wide.
        for (const auto& [x, y] : std::vector<std::pair<int, int>>{{321, 234}, {1279, 0}}) {
          if (!output_of({"xdotool", "mousemove", std::to_string(x), std::to_string(y)}, {}))
            h.out("error xdotool mousemove failed");
          // The result is not checked: the position is read and printed either way, so a mismatch
          // shows the actual numbers in the failure text.
          wait_until([&] { return app.cursor_position() == Position{x, y}; }, 10s);
          const auto p = app.cursor_position();
          h.out(p ? "cursor " + std::to_string(p->x) + " " + std::to_string(p->y) : "cursor error " + p.error());
        }
        // The page's window operation answers the same position.
        (void)main->eval(
            "(() => { const s = window.__KAVO_SHELL__; s.invoke('plugin:window|cursor_position', {})"
            ".then(v => s.invoke('harness_report', {what: 'cursor', value: v}),"
            " e => s.invoke('harness_report', {what: 'cursor', error: String(e)})); })();");
        // Must arrive before the pointer moves again below, or the page could answer a later
        // position.
        h.reported("main", "cursor");

        const auto monitors = app.monitors();
        if (!monitors) h.out("monitors error " + monitors.error());
        for (const auto& m : monitors.value_or(std::vector<Monitor>{}))
          h.out("monitor " + std::to_string(m.position.x) + " " + std::to_string(m.position.y) + " " +
                std::to_string(m.size.width) + " " + std::to_string(m.size.height) + " " +
                std::to_string(m.scale_factor) + (m.primary ? " primary" : " secondary"));
        h.out("monitors " + std::to_string(monitors ? monitors->size() : 0));

        // Window state through the Window interface.
        (void)popup->set_position({100, 120});
        // The move takes effect some time after the call. The popup is expected to have no frame,
        // so its inner position equals the one asked for.
        wait_until([&] { return popup->inner_position() == Position{100, 120}; }, 10s);
        const auto inner = popup->inner_position();
        if (inner) h.out("popup inner " + std::to_string(inner->x) + " " + std::to_string(inner->y));
        // One pointer sample answers what the separate queries do.
        if (!output_of({"xdotool", "mousemove", "150", "170"}, {})) h.out("error xdotool mousemove failed");
        wait_until([&] { return app.cursor_position() == Position{150, 170}; }, 10s);
        const auto sample = app.pointer_sample("popup");
        if (!sample) {
          h.out("error no pointer sample of popup");
        } else {
          const auto part = [&](const char* name, bool same) {
            h.out(std::string("sample ") + name + (same ? " same" : " differs"));
          };
          part("cursor", sample->cursor == Position{150, 170});
          // A field missing from the sample is written as "differs".
          part("position", sample->position && sample->position == popup->outer_position());
          part("size", sample->size && sample->size == popup->outer_size());
          part("scale", sample->scale && sample->scale == popup->scale_factor());
        }
        h.out(std::string("sample of no window ") + (app.pointer_sample("nowhere") ? "answered" : "none"));
        (void)main->set_focus();
        const bool main_focused = wait_until([&] { return main->is_focused().value_or(false); }, 10s);
        // The fallbacks are the unwanted answers, false for main and true for popup, so a failed
        // query cannot pass for the expected line; the maximized line does the same.
        h.out(std::string("focus main ") + (main_focused ? "1" : "0") + " popup " +
              (popup->is_focused().value_or(true) ? "1" : "0"));
        h.out(std::string("maximized main ") + (main->is_maximized().value_or(false) ? "1" : "0") + " popup " +
              (popup->is_maximized().value_or(true) ? "1" : "0"));
        done();
      }).detach();
      return {};
    };
    return kavo::platform::gtk::run_shell(*context, std::move(hooks), {});
  });
  const auto all = run.text();
  ASSERT_TRUE(run.exited_with(0)) << all;
  EXPECT_EQ(run.index_of("error"), run.lines.size()) << all;
  EXPECT_TRUE(run.has("cursor 321 234")) << all;
  EXPECT_TRUE(run.has("cursor 1279 0")) << all;
  bool page_cursor = false;
  // The last cursor report decides; one that carries an error has no value and compares as null.
  for (const auto& r : run.reports("main"))
    if (r.value("what", std::string()) == "cursor")
      page_cursor = same_json(r.value("value", Json()), Json{{"x", 1279}, {"y", 0}});
  EXPECT_TRUE(page_cursor) << all;
  // Xvfb has one monitor, the whole screen.
  EXPECT_TRUE(run.has("monitors 1")) << all;
  EXPECT_TRUE(run.has("monitor 0 0 1280 800 1.000000 primary")) << all;
  EXPECT_TRUE(run.has("popup inner 100 120")) << all;
  for (const char* part : {"cursor", "position", "size", "scale"})
    EXPECT_TRUE(run.has(std::string("sample ") + part + " same")) << all;
  EXPECT_TRUE(run.has("sample of no window none")) << all;
  EXPECT_TRUE(run.has("focus main 1 popup 0")) << all;
  EXPECT_TRUE(run.has("maximized main 1 popup 0")) << "the hub is made maximized\n" << all;
}

}  // namespace
