#include "features/windows/overlay_cursor_poll.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <charconv>
#include <cmath>
#include <limits>

#include "runtime/interval.hpp"
#include "runtime/spawn.hpp"
#include "util/diag.hpp"

namespace kavo::windows {

using platform::shell::App;
using platform::shell::PointerSample;

namespace {

constexpr std::string_view kPopup = "popup";

std::string render_ratio(const std::optional<std::pair<double, double>>& ratio) {
  if (!ratio) return "None";
  return "Some((" + format_scale(ratio->first, true) + ", " + format_scale(ratio->second, true) + "))";
}

std::string render_bool(bool b) { return b ? "true" : "false"; }

}  // namespace

struct PollRest::Timer {
  explicit Timer(const runtime::Executor& executor) : timer(executor) {}
  boost::asio::steady_timer timer;
};

namespace {

// Cancels the rest in progress, on the poller's strand, at each report.
runtime::Task<void> end_rests_on_reports(std::shared_ptr<OverlayState> state, runtime::Executor poller,
                                         std::shared_ptr<PollRest::Timer> rest) {
  for (;;) {
    co_await state->changed.notified();
    boost::asio::post(poller, [rest] { rest->timer.cancel(); });
  }
}

}  // namespace

runtime::Task<std::unique_ptr<PollRest>> PollRest::on_this_task(std::shared_ptr<OverlayState> state) {
  auto executor = co_await boost::asio::this_coro::executor;
  auto rest = std::unique_ptr<PollRest>(new PollRest);
  rest->timer_ = std::make_shared<Timer>(executor);
  rest->reports_ = runtime::spawn(executor, end_rests_on_reports(std::move(state), executor, rest->timer_));
  co_return rest;
}

PollRest::~PollRest() { reports_.abort(); }

runtime::Task<bool> PollRest::wait(std::chrono::nanoseconds period) {
  timer_->timer.expires_after(period);
  boost::system::error_code ended;
  co_await timer_->timer.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ended));
  if (ended != boost::asio::error::operation_aborted) co_return false;
  // A report, unless the task itself is being aborted.
  auto cancel = co_await boost::asio::this_coro::cancellation_state;
  if (cancel.cancelled() != boost::asio::cancellation_type::none)
    throw boost::system::system_error(boost::asio::error::operation_aborted);
  co_return true;
}

std::int32_t to_i32(double v) {
  if (std::isnan(v)) return 0;
  const double r = std::round(v);
  if (r <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  if (r >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(r);
}

std::optional<std::pair<double, double>> page_scale(const std::optional<PopupCursorGeometry>& geometry,
                                                     const std::optional<Viewport>& viewport) {
  if (!geometry || !viewport) return std::nullopt;
  if (geometry->win_w <= 0 || geometry->win_h <= 0 || viewport->first <= 0 || viewport->second <= 0) return std::nullopt;
  return std::pair{static_cast<double>(geometry->win_w) / viewport->first,
                   static_cast<double>(geometry->win_h) / viewport->second};
}

ClickThrough decide_click_through(const std::optional<PopupCursorGeometry>& geometry,
                                  const std::optional<InteractiveRect>& rect, const std::optional<Viewport>& viewport,
                                  double dpi) {
  ClickThrough out;
  if (!geometry) return out;
  double sx = dpi;
  double sy = dpi;
  if (auto scale = page_scale(geometry, viewport)) {
    sx = scale->first;
    sy = scale->second;
    out.divergence = std::abs(sx - dpi) > 0.05 * dpi || std::abs(sy - dpi) > 0.05 * dpi;
  }
  if (rect) {
    const std::int64_t rx = to_i32(rect->x * sx);
    const std::int64_t ry = to_i32(rect->y * sy);
    const std::int64_t rw = to_i32(rect->w * sx);
    const std::int64_t rh = to_i32(rect->h * sy);
    const std::int64_t lx = geometry->local_x;
    const std::int64_t ly = geometry->local_y;
    const bool inside = rw >= 1 && rh >= 1 && rx <= lx && lx < rx + rw && ry <= ly && ly < ry + rh;
    out.ignore = !inside;
  }
  return out;
}

std::string format_scale(double v, bool keep_fraction) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  std::string text(buf, ec == std::errc{} ? end : buf);
  if (keep_fraction && std::isfinite(v) && text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

std::optional<PopupCursorGeometry> popup_cursor_geometry(const PointerSample& sample) {
  if (!sample.cursor || !sample.position || !sample.size) return std::nullopt;
  const auto& cursor = *sample.cursor;
  const auto& pos = *sample.position;
  PopupCursorGeometry g;
  g.win_x = pos.x;
  g.win_y = pos.y;
  g.win_w = static_cast<std::int32_t>(sample.size->width);
  g.win_h = static_cast<std::int32_t>(sample.size->height);
  g.local_x = cursor.x - pos.x;
  g.local_y = cursor.y - pos.y;
  return g;
}

double dpi_scale(const PointerSample& sample) {
  if (!sample.scale || !(*sample.scale > 0.0) || !std::isfinite(*sample.scale)) return 1.0;
  return *sample.scale;
}

std::optional<PopupCursorGeometry> overlay_poll_tick(App& app, OverlayState& state) {
  // Cursor, frame and scale come in one visit to the UI thread: this runs many times a second.
  const auto sample = app.pointer_sample(kPopup);
  if (!sample) return std::nullopt;
  const auto geometry = popup_cursor_geometry(*sample);
  const double dpi = dpi_scale(*sample);

  ClickThrough decided;
  std::optional<Viewport> viewport;
  bool last_ignore = false;
  {
    std::lock_guard lock(state.mutex);
    decided = decide_click_through(geometry, state.rect, state.viewport, dpi);
    viewport = state.viewport;
    if (decided.divergence != state.last_divergence) {
      state.last_divergence = decided.divergence;
      if (geometry) {
        util::diag(std::string("[overlay_cursor_poll] scale divergence ") + (decided.divergence ? "BEGIN" : "END") +
                   " : dpi=" + format_scale(dpi, false) + " ratio=" + render_ratio(page_scale(geometry, viewport)) +
                   " win=(" + std::to_string(geometry->win_w) + "," + std::to_string(geometry->win_h) +
                   ") viewport=" + render_opt_viewport(viewport));
      }
    }
    last_ignore = state.last_ignore;
  }
  if (decided.ignore == last_ignore) return geometry;
  // Gone since the sample: as a tick without the window.
  auto window = app.window(kPopup);
  if (!window) return geometry;
  if (geometry) {
    util::diag("[overlay_cursor_poll] ignore_cursor_events -> " + render_bool(decided.ignore) + " (local=(" +
               std::to_string(geometry->local_x) + "," + std::to_string(geometry->local_y) + ") win_pos=(" +
               std::to_string(geometry->win_x) + "," + std::to_string(geometry->win_y) +
               ") scale_dpi=" + format_scale(dpi, false) + " scale_ratio=" +
               render_ratio(page_scale(geometry, viewport)) + " win=(" + std::to_string(geometry->win_w) + "," +
               std::to_string(geometry->win_h) + ") viewport=" + render_opt_viewport(viewport) + ")");
  }
  if (auto st = window->set_ignore_cursor_events(decided.ignore); st) {
    std::lock_guard lock(state.mutex);
    state.last_ignore = decided.ignore;
  } else {
    util::diag("[overlay_cursor_poll] set_ignore_cursor_events(" + render_bool(decided.ignore) +
               ") failed: " + st.error());
  }
  return geometry;
}

bool overlay_poll_resting(OverlayState& state) {
  std::lock_guard lock(state.mutex);
  return !state.rect && state.last_ignore;
}

runtime::Task<void> run_overlay_cursor_poll(App& app, std::shared_ptr<OverlayState> state,
                                            std::chrono::nanoseconds period) {
  auto executor = co_await boost::asio::this_coro::executor;
  runtime::Interval interval(executor, period);
  const auto resting_period = period * kRestingPeriods;
  auto rest = co_await PollRest::on_this_task(state);
  std::optional<PopupCursorGeometry> last;
  int still = 0;
  for (;;) {
    // Without a rect the whole window lets the pointer through: once that is applied,
    // nothing can change until the page reports a rect, so no cursor is read meanwhile.
    auto rect_reported = state->changed.prepare();
    if (overlay_poll_resting(*state)) {
      co_await rect_reported.wait();
      still = 0;
      continue;
    }
    // A resting cursor is looked at less often; a new rect is taken at once.
    if (still >= kStillTicks) {
      if (co_await rest->wait(resting_period)) still = 0;
    } else {
      co_await interval.tick();
    }
    const auto sample = overlay_poll_tick(app, *state);
    still = sample && sample == last ? still + 1 : 0;
    last = sample;
  }
}

void start_overlay_cursor_poll(App& app, const runtime::Executor& executor, std::chrono::nanoseconds period) {
  auto state = app.states().get<OverlayState>();
  if (!state) {
    util::diag("[overlay_cursor_poll] not started: no overlay state");
    return;
  }
  (void)runtime::spawn(executor, run_overlay_cursor_poll(app, std::move(state), period));
}

}  // namespace kavo::windows
