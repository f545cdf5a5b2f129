// The overlay's click-through poller on the real shell under Xvfb: the XTest pointer
// entering and leaving the interactive region switches the overlay's input shape.
#include <gtest/gtest.h>

#include <thread>

#include "features/windows/overlay_cursor_poll.hpp"
#include "features/windows/overlay_state.hpp"
#include "runtime/runtime.hpp"
#include "shell_harness.hpp"

// After the project's headers: Xlib defines Status and other plain names as macros.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>
#undef Status

namespace {

using namespace kavo::test;
using namespace kavo::platform::shell;
using namespace std::chrono_literals;

// Rectangles of the window's input shape; -1 when it cannot be read.
int input_rects(Display* d, ::Window w) {
  int count = 0, ordering = 0;
  XRectangle* rects = XShapeGetRectangles(d, w, ShapeInput, &count, &ordering);
  if (rects) XFree(rects);
  return count;
}

// Waits for the input shape to be empty (click-through) or not.
bool shape_becomes(Display* d, ::Window w, bool click_through) {
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < end) {
    if ((input_rects(d, w) == 0) == click_through) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TEST(OverlayClickThroughXvfb, PointerInsideRegionCatchesTheMouse) {
  const auto run = run_harness([](Harness& h) {
    auto context = program_context();
    if (!context) return 90;
    kavo::runtime::Runtime runtime;
    Hooks hooks;
    hooks.dispatch = [&h](App&, CommandCall& call) { return h.dispatch(call); };
    hooks.setup = [&h, &runtime](App& app) -> Status {
      auto state = std::make_shared<kavo::windows::OverlayState>();
      app.states().manage(state);
      kavo::windows::store_overlay_interactive_rect(10, 20, 100, 50, std::nullopt, std::nullopt, false, *state);
      auto popup = app.window("popup");
      (void)popup->set_position({200, 150});
      (void)popup->set_size({430, 520});
      (void)popup->show();
      kavo::windows::start_overlay_cursor_poll(app, runtime.executor());
      std::thread([&h, &app, &runtime, popup] {
        // The poller stops before the shell and its windows go away.
        const auto done = [&] {
          runtime.stop();
          app.exit(0);
        };
        Display* d = XOpenDisplay(h.display().c_str());
        const auto id = popup->native_handle();
        if (!d || !id) return h.out("error no display or popup id"), done();
        const auto move = [&](int x, int y) {
          XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
          XFlush(d);
        };
        const auto w = static_cast<::Window>(*id);
        move(5, 5);
        if (!shape_becomes(d, w, true)) h.out("error not click-through outside at start");
        move(200 + 60, 150 + 40);
        if (!shape_becomes(d, w, false)) h.out("error still click-through inside the region");
        move(200 + 110, 150 + 40);  // right edge: outside
        if (!shape_becomes(d, w, true)) h.out("error not click-through on the right edge");
        move(200 + 109, 150 + 69);
        if (!shape_becomes(d, w, false)) h.out("error still click-through at the bottom-right corner");
        h.out("checked");
        XCloseDisplay(d);
        done();
      }).detach();
      return {};
    };
    return kavo::platform::gtk::run_shell(*context, std::move(hooks), {});
  });
  const auto all = run.text();
  ASSERT_TRUE(run.exited_with(0)) << all;
  EXPECT_TRUE(run.has("checked")) << all;
  EXPECT_EQ(run.index_of("error"), run.lines.size()) << all;
}

}  // namespace
