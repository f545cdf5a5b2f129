/*
 * Works out where the overlay popup belongs on screen and carries out the window commands around
 * it. The two geometry functions are pure arithmetic on monitor rectangles; the coroutines read
 * live window or monitor state, and a failed lookup becomes the command's error text. Moving to a
 * corner repositions the popup itself, while the clamp command only returns coordinates and leaves
 * the move to its caller.
 */
#include "features/windows/window_placement.hpp"

#include "features/windows/overlay_cursor_poll.hpp"
#include "util/json.hpp"

namespace kavo::windows {

using namespace platform::shell;

std::int32_t corner_margin(double scale) { return to_i32(scale * 24.0); }

std::expected<Position, std::string> corner_position(std::string_view corner, const Monitor& monitor, std::int32_t w,
                                                     std::int32_t h, std::int32_t m) {
  // Monitor origins can be negative, so both edges are measured from the monitor's own position.
  // For a 1920 px wide monitor at x = -1920, a 300 px window and margin 24, left is -1896 and
  // right is -324.
  const std::int32_t mx = monitor.position.x;
  const std::int32_t my = monitor.position.y;
  const auto mw = static_cast<std::int32_t>(monitor.size.width);
  const auto mh = static_cast<std::int32_t>(monitor.size.height);
  const std::int32_t left = mx + m;
  const std::int32_t right = mx + mw - (w + m);
  const std::int32_t top = my + m;
  const std::int32_t bottom = my + mh - (h + m);
  if (corner == "top-left") return Position{left, top};
  if (corner == "top-right") return Position{right, top};
  if (corner == "bottom-left") return Position{left, bottom};
  if (corner == "bottom-right") return Position{right, bottom};
  return std::unexpected("unknown corner: " + std::string(corner));
}

Position clamp_to_monitors(const std::vector<Monitor>& monitors, std::int32_t x, std::int32_t y, std::int32_t w,
                           std::int32_t h) {
  if (monitors.empty()) return {x, y};
  for (const auto& m : monitors) {
    const std::int32_t mx = m.position.x;
    const std::int32_t my = m.position.y;
    const auto mw = static_cast<std::int32_t>(m.size.width);
    const auto mh = static_cast<std::int32_t>(m.size.height);
    // A single monitor must hold the full width, so a window straddling two side by side matches
    // neither. On a 1920 × 1080 monitor at (0, 0), a 400 × 300 window at (100, -50) stays, but at
    // x = 1600 its right edge is 2000 and it falls through.
    if (mx <= x && x + w <= mx + mw && my < y + h && y + h <= my + mh) return {x, y};
  }
  const std::int32_t cx = x + w / 2;
  const std::int32_t cy = y + h / 2;
  const Monitor* best = nullptr;
  std::int64_t best_d = 0;
  for (const auto& m : monitors) {
    const std::int32_t mcx = m.position.x + static_cast<std::int32_t>(m.size.width) / 2;
    const std::int32_t mcy = m.position.y + static_cast<std::int32_t>(m.size.height) / 2;
    // Widened before subtracting and squaring: an offset of 50000 px already squares past the
    // 32-bit range.
    const std::int64_t dx = static_cast<std::int64_t>(cx) - mcx;
    const std::int64_t dy = static_cast<std::int64_t>(cy) - mcy;
    const std::int64_t d = dx * dx + dy * dy;
    // The strict comparison keeps the earlier monitor in the list when two are equally near.
    if (!best || d < best_d) {
      best = &m;
      best_d = d;
    }
  }
  const std::int32_t mx = best->position.x;
  const std::int32_t my = best->position.y;
  const auto mw = static_cast<std::int32_t>(best->size.width);
  const auto mh = static_cast<std::int32_t>(best->size.height);
  // The smaller value wins, so an oversized window keeps its right and bottom gaps and gives up
  // the left and top ones. At width 1900 on a 1920 px monitor, x is min(-4, 24) = -4.
  return {std::min(mx + mw - w - 24, mx + 24), std::min(my + mh - h - 24, my + 24)};
}

runtime::Task<CommandResult> focus_hub_window(App& app, std::optional<std::string> target) {
  auto hub = app.window("main");
  if (!hub) co_return std::unexpected(std::string("hub window 'main' not found"));
  (void)hub->unminimize();
  // Showing and focusing must both succeed before the event goes out; the results of unminimize
  // and of the emit are ignored.
  if (auto st = hub->show(); !st) co_return std::unexpected(st.error());
  if (auto st = hub->set_focus(); !st) co_return std::unexpected(st.error());
  Json payload = Json::object();
  payload["target"] = target ? Json(*target) : Json(nullptr);
  (void)app.emit(kHubFocusEvent, payload);
  co_return Json(nullptr);
}

runtime::Task<CommandResult> move_overlay_to_corner(App& app, std::string corner) {
  auto popup = app.window("popup");
  if (!popup) co_return std::unexpected(std::string("popup window not found"));
  auto scale = popup->scale_factor();
  if (!scale) co_return std::unexpected(scale.error());
  auto size = popup->outer_size();
  if (!size) co_return std::unexpected(size.error());
  auto current = popup->current_monitor();
  if (!current) co_return std::unexpected(current.error());
  std::optional<Monitor> monitor = *current;
  // A successful lookup can still yield no monitor, in which case the primary one stands in.
  if (!monitor) {
    auto primary = popup->primary_monitor();
    if (!primary || !*primary) co_return std::unexpected(std::string("no monitor found for popup window"));
    monitor = **primary;
  }
  auto pos = corner_position(corner, *monitor, static_cast<std::int32_t>(size->width),
                             static_cast<std::int32_t>(size->height), corner_margin(*scale));
  if (!pos) co_return std::unexpected(pos.error());
  if (auto st = popup->set_position(*pos); !st) co_return std::unexpected(st.error());
  co_return Json(nullptr);
}

runtime::Task<CommandResult> clamp_overlay_position_to_screens(App& app, std::int32_t x, std::int32_t y,
                                                               std::uint32_t w, std::uint32_t h) {
  auto monitors = app.monitors();
  if (!monitors) co_return std::unexpected(monitors.error());
  const auto p = clamp_to_monitors(*monitors, x, y, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h));
  Json out = Json::object();
  out["x"] = p.x;
  out["y"] = p.y;
  co_return out;
}

}  // namespace kavo::windows
