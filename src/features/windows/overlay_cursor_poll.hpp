// The overlay's click-through poller: every 30 ms it hit-tests the cursor against the
// page's interactive region (scaled to physical pixels) and switches the window's
// ignore-cursor-events whenever the answer changes; with no region, once the window lets
// everything through, it waits for the page's next report instead; while the cursor and
// the window rest it looks five times less often.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "features/windows/overlay_state.hpp"
#include "platform/shell/shell.hpp"
#include "runtime/runtime.hpp"
#include "runtime/spawn.hpp"

namespace kavo::windows {

// One sample, physical px in screen coordinates.
struct PopupCursorGeometry {
  std::int32_t local_x = 0;
  std::int32_t local_y = 0;
  std::int32_t win_x = 0;
  std::int32_t win_y = 0;
  std::int32_t win_w = 0;
  std::int32_t win_h = 0;
  bool operator==(const PopupCursorGeometry&) const = default;
};

struct ClickThrough {
  bool ignore = true;  // true: pointer input passes through
  bool divergence = false;
  bool operator==(const ClickThrough&) const = default;
};

// Rounded half away from zero, saturated to 32 bits; NaN gives 0.
std::int32_t to_i32(double v);

// Page scale per axis (window size / viewport size) when both are known and positive.
std::optional<std::pair<double, double>> page_scale(const std::optional<PopupCursorGeometry>& geometry,
                                                     const std::optional<Viewport>& viewport);

// The decision of one tick; `dpi` is the window's scale factor.
ClickThrough decide_click_through(const std::optional<PopupCursorGeometry>& geometry,
                                  const std::optional<InteractiveRect>& rect, const std::optional<Viewport>& viewport,
                                  double dpi);

// Shortest text that reads back to `v` ("1", "1.5"); `keep_fraction` gives "1.0".
std::string format_scale(double v, bool keep_fraction);

// The geometry of one pointer sample; nothing when the cursor or the frame could not be read.
std::optional<PopupCursorGeometry> popup_cursor_geometry(const platform::shell::PointerSample& sample);

// The DPI scale of a sample: its scale factor, 1.0 when unknown or not a positive number.
double dpi_scale(const platform::shell::PointerSample& sample);

// One tick of the poller (one pointer sample of the window, the decision, log lines and
// request); the geometry it took.
std::optional<PopupCursorGeometry> overlay_poll_tick(platform::shell::App& app, OverlayState& state);

// Ticks in a row with the same sample after which the poller looks only every
// kRestingPeriods periods, until the sample changes.
inline constexpr int kStillTicks = 33;
inline constexpr int kRestingPeriods = 5;

// The resting poller's wait: it ends after its time or at the next rect report, whichever
// comes first. A plain timer that each report cancels: a timed wait on the notifier costs
// a few more thread wake-ups, and a resting poller waits several times a second for hours.
class PollRest {
public:
  // Made on the task that waits (its strand); reports end its waits from then on.
  static runtime::Task<std::unique_ptr<PollRest>> on_this_task(std::shared_ptr<OverlayState> state);
  ~PollRest();
  // True when a report ended it.
  runtime::Task<bool> wait(std::chrono::nanoseconds period);

  struct Timer;

private:
  PollRest() = default;
  std::shared_ptr<Timer> timer_;
  runtime::JoinHandle<void> reports_;  // the task that ends rests at reports
};

// True when no rect is stored and the window already lets the pointer through.
bool overlay_poll_resting(OverlayState& state);

// Ticks forever every `period` (the first at once; missed ones skipped).
runtime::Task<void> run_overlay_cursor_poll(platform::shell::App& app, std::shared_ptr<OverlayState> state,
                                            std::chrono::nanoseconds period = std::chrono::milliseconds(30));

// Starts the poller on `executor` over the managed OverlayState; without one it logs and
// starts nothing.
void start_overlay_cursor_poll(platform::shell::App& app, const runtime::Executor& executor,
                               std::chrono::nanoseconds period = std::chrono::milliseconds(30));

}  // namespace kavo::windows
