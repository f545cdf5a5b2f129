// The overlay's interactive region: what the page reports and the click-through the
// poller last applied. One shared record, behind a plain lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "runtime/notifier.hpp"

namespace kavo::windows {

// In CSS pixels of the overlay page, relative to the viewport's top-left corner.
struct InteractiveRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t w = 0;
  std::int32_t h = 0;
  bool operator==(const InteractiveRect&) const = default;
};

using Viewport = std::pair<std::int32_t, std::int32_t>;  // width, height in CSS px

struct OverlayState {
  std::mutex mutex;
  std::optional<InteractiveRect> rect;
  std::optional<Viewport> viewport;
  bool last_ignore = false;
  bool last_divergence = false;
  // Told of every new rect, so a poller with nothing to hit-test can wait for one.
  runtime::Notifier changed;
};

// InteractiveRect { x: 12, y: 40, w: 300, h: 96 }
std::string render_rect(const InteractiveRect& r);
// None, Some(InteractiveRect { ... }) / Some((430, 520))
std::string render_opt_rect(const std::optional<InteractiveRect>& r);
std::string render_opt_viewport(const std::optional<Viewport>& v);

// Replaces rect and viewport: a non-positive size clears the rect, a viewport needs both
// values > 0. With `dev_bounds` writes the [overlay_rect_report] line.
void store_overlay_interactive_rect(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                                    std::optional<std::int32_t> viewport_w, std::optional<std::int32_t> viewport_h,
                                    bool dev_bounds, OverlayState& state);

}  // namespace kavo::windows
