// Window events of the GTK shell under Xvfb: native listeners hear every window's
// events after the application's hook, and each page hears its own window's moves,
// resizes and focus changes, never another window's.
#include <gtest/gtest.h>

#include <thread>

#include "shell_harness.hpp"

namespace {

using namespace kavo::test;
using namespace kavo::platform::shell;
using kavo::util::Json;

// Builds one line such as "native popup Moved 210 160". The checks after the run look lines up by
// this exact text, so word order and spacing here must match the event strings listed there.
std::string event_line(const std::string& who, const WindowEvent& e) {
  std::string kind;
  switch (e.kind) {
    case WindowEventKind::Moved:
      kind = "Moved " + std::to_string(e.position.x) + " " + std::to_string(e.position.y);
      break;
    case WindowEventKind::Resized:
      kind = "Resized " + std::to_string(e.size.width) + " " + std::to_string(e.size.height);
      break;
    case WindowEventKind::Focused:
      kind = "Focused";
      break;
    case WindowEventKind::Unfocused:
      kind = "Unfocused";
      break;
    // Kinds without their own case, CloseRequested among them, still give a line, so the log shows
    // that the event came.
    default:
      kind = "other";
  }
  return who + " " + e.label + " " + kind;
}

// The 'listening' report is sent only after all three listen calls have resolved. The native side
// waits for it before it moves anything, because an event sent earlier would find no listener in
// the page. Each report carries the label the event came with, so the test can tell whose event it
// was.
constexpr const char* kListen = R"JS((() => {
  const s = window.__KAVO_SHELL__;
  const report = e => s.invoke('harness_report', {what: 'window', event: e.event, payload: e.payload,
                                                  label: e.windowLabel});
  Promise.all(['window://moved', 'window://resized', 'window://focus-changed'].map(n => s.listen(n, report)))
    .then(() => s.invoke('harness_report', {what: 'listening'}));
})();)JS";

TEST(WindowEventsXvfb, ListenersAndPagesHearWindowEvents) {
  const auto run = run_harness([](Harness& h) {
    auto context = program_context();
    if (!context) return 90;
    Hooks hooks;
    // Closing the main window is how the test ends its run: done() below asks for the close, and
    // this hook turns the request into exit code 0.
    hooks.on_window_event = [&h](App& app, const WindowEvent& e) {
      h.out(event_line("hook", e));
      if (e.label == "main" && e.kind == WindowEventKind::CloseRequested) app.exit(0);
    };
    hooks.dispatch = [&h](App&, CommandCall& call) { return h.dispatch(call); };
    hooks.setup = [&h](App& app) -> Status {
      app.listen_window_events([&h](const WindowEvent& e) { h.out(event_line("native", e)); });
      // Added and removed again before any event is caused, so a single line starting with
      // "removed" proves that unlisten failed.
      const auto gone = app.listen_window_events([&h](const WindowEvent& e) { h.out(event_line("removed", e)); });
      app.unlisten_window_events(gone);
      // The steps below block while they wait for page reports, so they run on their own thread
      // and setup can return to let the shell carry on.
      std::thread([&h, &app] {
        auto main = app.window("main");
        auto popup = app.window("popup");
        // Called on the early returns too: a page that never gets ready still closes the main
        // window, so the run ends with an error line in its output.
        const auto done = [&] { (void)main->close(); };
        for (const std::string label : {"main", "popup"}) {
          if (!h.page_ready(app, label)) return h.out("error page never ready " + label), done();
          (void)app.window(label)->eval(kListen);
          if (!h.reported(label, "listening")) return h.out("error not listening " + label), done();
        }
        // Matches the event name and the whole payload. For moves and resizes the payload is an
        // object, for focus changes a bare true or false.
        const auto page_heard = [&](const std::string& label, const std::string& event, const Json& payload) {
          return h.reported(label, [&](const Json& r) {
            return r.value("event", std::string()) == event && same_json(r.value("payload", Json()), payload);
          });
        };

        (void)popup->set_position({210, 160});
        (void)popup->set_size({320, 240});
        // A missed event prints an error line and the steps go on, so one run shows every miss.
        // The test fails later because it accepts no line with "error".
        if (!page_heard("popup", "window://moved", {{"x", 210}, {"y", 160}})) h.out("error popup did not hear moved");
        if (!page_heard("popup", "window://resized", {{"width", 320}, {"height", 240}}))
          h.out("error popup did not hear resized");

        // A move from outside the program.
        const auto id = popup->native_handle();
        // Moves the window through the X server by its native id, so the program learns of the
        // move only from the window system.
        if (!id || !output_of({"xdotool", "windowmove", std::to_string(*id), "340", "260"}, {}))
          h.out("error xdotool windowmove failed");
        // The position differs from the 210, 160 set earlier, so the first move's report cannot
        // satisfy this wait.
        if (!page_heard("popup", "window://moved", {{"x", 340}, {"y", 260}})) h.out("error popup did not hear xdotool");

        (void)popup->set_focus();
        // Each focus change is awaited before the next is requested, which keeps the order of the
        // reports fixed for the check at the end.
        if (!page_heard("popup", "window://focus-changed", true)) h.out("error popup did not hear its focus");
        if (!page_heard("main", "window://focus-changed", false)) h.out("error main did not hear its focus loss");
        (void)main->set_focus();
        if (!page_heard("popup", "window://focus-changed", false)) h.out("error popup did not hear its focus loss");
        // The result is dropped on purpose: this wait only gives the hub's focus report time to
        // arrive before its window is closed. Whether it came is checked from the collected
        // reports.
        h.reported("main", [](const Json& r) { return r.value("payload", Json()) == Json(true); });
        done();
      }).detach();
      return {};
    };
    return kavo::platform::gtk::run_shell(*context, std::move(hooks), {});
  });
  const auto all = run.text();
  ASSERT_TRUE(run.exited_with(0)) << all;
  // An index equal to the number of lines means that no line matched.
  EXPECT_EQ(run.index_of("error"), run.lines.size()) << all;
  EXPECT_EQ(run.index_of("removed "), run.lines.size()) << "a removed listener heard an event\n" << all;

  // Native listeners hear each event right after the hook.
  for (const std::string event : {"popup Moved 210 160", "popup Resized 320 240", "popup Moved 340 260",
                                  "popup Focused", "main Unfocused"}) {
    const auto hook = run.index_of("hook " + event), native = run.index_of("native " + event);
    EXPECT_LT(native, run.lines.size()) << event << "\n" << all;
    // The native line must follow the hook's directly: with the hook's line at index 12, the
    // native one has to be at 13.
    EXPECT_EQ(native, hook + 1) << event << "\n" << all;
  }

  // Each page heard its own window only, with its label.
  const auto heard = [&](const std::string& label) {
    std::vector<Json> out;
    // Drops the 'listening' reports, which carry no window event.
    for (const auto& r : run.reports(label))
      if (r.value("what", std::string()) == "window") {
        EXPECT_EQ(r.value("label", Json()), Json(label)) << r.dump();
        out.push_back(Json{{"event", r.value("event", Json())}, {"payload", r.value("payload", Json())}});
      }
    return out;
  };
  const auto has = [](const std::vector<Json>& list, const Json& e) {
    return std::any_of(list.begin(), list.end(), [&](const Json& j) { return same_json(j, e); });
  };
  const auto popup = heard("popup"), main = heard("main");
  for (const Json& e : {Json{{"event", "window://moved"}, {"payload", {{"x", 210}, {"y", 160}}}},
                        Json{{"event", "window://resized"}, {"payload", {{"width", 320}, {"height", 240}}}},
                        Json{{"event", "window://moved"}, {"payload", {{"x", 340}, {"y", 260}}}}}) {
    EXPECT_TRUE(has(popup, e)) << e.dump() << "\n" << all;
    // Holds for moves and resizes only, since both pages rightly hear focus changes. Those are
    // compared separately below.
    EXPECT_FALSE(has(main, e)) << "main heard the overlay's " << e.dump() << "\n" << all;
  }
  // Focus: the overlay gains and loses it, the hub loses and regains it, in that order.
  const auto focus = [](const std::vector<Json>& list) {
    std::vector<Json> out;
    for (const auto& j : list)
      if (j.value("event", Json()) == Json("window://focus-changed")) out.push_back(j.value("payload", Json()));
    return out;
  };
  // The whole list is compared, so a repeated or extra focus report fails as well as a missing
  // one.
  EXPECT_EQ(focus(popup), (std::vector<Json>{Json(true), Json(false)})) << all;
  EXPECT_EQ(focus(main), (std::vector<Json>{Json(false), Json(true)})) << all;
}

}  // namespace
