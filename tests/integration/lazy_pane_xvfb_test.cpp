// The browser pane under Xvfb: its window exists hidden from the start, but its web view
// (and so its web process) is made only when the pane is first used; the hub and the
// overlay share one web process meanwhile.
#include <gtest/gtest.h>

#include <thread>

#include "shell_harness.hpp"

namespace {

using namespace kavo::test;
using namespace kavo::platform::shell;

constexpr const char* kPane = "kavo-browser-pane";

TEST(LazyPaneXvfb, ThePaneMakesItsWebProcessWhenFirstUsed) {
  struct Use {
    std::string name;
    std::function<std::string(Window&)> use;  // what to write down
  };
  // Each use is a different first touch of the pane. A failed call writes "error" in place of its
  // result, so the line expected below is missing.
  const std::vector<Use> uses = {
      {"current_url", [](Window& w) { return w.current_url().value_or("error"); }},
      {"eval", [](Window& w) { return w.eval("1;") ? std::string("ok") : std::string("error"); }},
      {"navigate", [](Window& w) { return w.navigate("about:blank") ? std::string("ok") : std::string("error"); }},
      {"show", [](Window& w) { return w.show() ? std::string("ok") : std::string("error"); }},
  };
  // Every use gets its own harness run, since a pane already used by the one before would no
  // longer start without a web process.
  for (const auto& use : uses) {
    SCOPED_TRACE(use.name);
    const auto run = run_harness([&use](Harness& h) {
      auto context = program_context();
      if (!context) return 90;
      Hooks hooks;
      // Closing the main window is what ends a run with status 0; done() below relies on it.
      hooks.on_window_event = [](App& app, const WindowEvent& e) {
        if (e.label == "main" && e.kind == WindowEventKind::CloseRequested) app.exit(0);
      };
      hooks.dispatch = [&h](App&, CommandCall& call) { return h.dispatch(call); };
      hooks.setup = [&h, &use](App& app) -> Status {
        // The waits go on a thread of their own so that setup can return and the shell can go on
        // to load the pages they wait for.
        std::thread([&h, &app, &use] {
          auto main = app.window("main");
          const auto done = [&] { (void)main->close(); };
          if (!h.page_ready(app, "main") || !h.page_ready(app, "popup")) return h.out("error pages not ready"), done();
          const auto count = [] { return web_processes(::getpid()).size(); };
          // Counted before the pane is touched, as the baseline for the growth from 1 to 2.
          h.out("before " + std::to_string(count()));
          auto pane = app.window(kPane);
          if (!pane) return h.out("error no pane"), done();
          // A failed visibility query counts as visible, so only a real "hidden" answer writes 0.
          h.out(std::string("pane visible ") + (pane->is_visible().value_or(true) ? "1" : "0"));
          h.out(use.name + " " + use.use(*pane));
          // A timeout is not reported here: the count written next would then be, say, "after 1",
          // and the last expectation fails.
          wait_until([&] { return count() == 2; }, 30s);
          h.out("after " + std::to_string(count()));
          done();
        }).detach();
        return {};
      };
      return kavo::platform::gtk::run_shell(*context, std::move(hooks), {});
    });
    const auto all = run.text();
    ASSERT_TRUE(run.exited_with(0)) << all;
    EXPECT_EQ(run.index_of("error"), run.lines.size()) << all;
    EXPECT_TRUE(run.has("before 1")) << "the hub and the overlay share one web process, the pane has none\n" << all;
    EXPECT_TRUE(run.has("pane visible 0")) << all;
    EXPECT_TRUE(run.has(use.name + (use.name == "current_url" ? " about:blank" : " ok"))) << all;
    EXPECT_TRUE(run.has("after 2")) << all;
  }
}

}  // namespace
