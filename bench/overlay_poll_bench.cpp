// Cost of one tick of the overlay's click-through poller over the fake shell: a resting
// cursor (no request, no line) and the hit test alone.
#include <benchmark/benchmark.h>

#include "features/windows/overlay_cursor_poll.hpp"
#include "features/windows/overlay_state.hpp"
#include "platform/fake/fake_app.hpp"

namespace {

using namespace kavo;

void BM_OverlayPollTickResting(benchmark::State& s) {
  platform::fake::FakeApp app;
  auto popup = app.fake_window("popup");
  popup->set_position({100, 200});
  popup->set_size({645, 780});
  popup->set_scale(1.5);
  windows::OverlayState state;
  windows::store_overlay_interactive_rect(10, 20, 100, 50, 430, 520, false, state);
  app.set_cursor_position({900, 900});
  state.last_ignore = true;  // already click-through: the tick decides the same
  for (auto _ : s) windows::overlay_poll_tick(app, state);
}
BENCHMARK(BM_OverlayPollTickResting);

void BM_OverlayHitTest(benchmark::State& s) {
  const windows::PopupCursorGeometry g{15, 30, 100, 200, 645, 780};
  const std::optional<windows::InteractiveRect> rect = windows::InteractiveRect{10, 20, 100, 50};
  const std::optional<windows::Viewport> viewport = windows::Viewport{430, 520};
  for (auto _ : s) benchmark::DoNotOptimize(windows::decide_click_through(g, rect, viewport, 1.5));
}
BENCHMARK(BM_OverlayHitTest);

}  // namespace
