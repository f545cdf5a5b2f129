#include "features/windows/overlay_state.hpp"

#include "util/diag.hpp"

namespace kavo::windows {

std::string render_rect(const InteractiveRect& r) {
  return "InteractiveRect { x: " + std::to_string(r.x) + ", y: " + std::to_string(r.y) +
         ", w: " + std::to_string(r.w) + ", h: " + std::to_string(r.h) + " }";
}

std::string render_opt_rect(const std::optional<InteractiveRect>& r) {
  return r ? "Some(" + render_rect(*r) + ")" : "None";
}

std::string render_opt_viewport(const std::optional<Viewport>& v) {
  return v ? "Some((" + std::to_string(v->first) + ", " + std::to_string(v->second) + "))" : "None";
}

void store_overlay_interactive_rect(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                                    std::optional<std::int32_t> viewport_w, std::optional<std::int32_t> viewport_h,
                                    bool dev_bounds, OverlayState& state) {
  std::optional<InteractiveRect> rect;
  if (w > 0 && h > 0) rect = InteractiveRect{x, y, w, h};
  std::optional<Viewport> viewport;
  if (viewport_w && viewport_h && *viewport_w > 0 && *viewport_h > 0) viewport = Viewport{*viewport_w, *viewport_h};
  if (dev_bounds) {
    util::diag("[overlay_rect_report] rect=" + render_opt_rect(rect) + " viewport=" + render_opt_viewport(viewport));
  }
  {
    std::lock_guard lock(state.mutex);
    state.rect = rect;
    state.viewport = viewport;
  }
  state.changed.notify_waiters();
}

}  // namespace kavo::windows
