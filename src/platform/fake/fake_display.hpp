// A screen that answers what the test set: monitors, windows, the active window and
// a frame of pixels that captures copy from.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/display/display.hpp"

namespace kavo::platform::fake {

class FakeDisplay final : public display::Display {
public:
  std::vector<display::MonitorSlot> monitors() override;
  std::vector<display::TopLevelWindow> top_level_windows() override;
  std::optional<std::uint64_t> active_window() override;
  // The rect of a listed window, else of one set with set_window_rect.
  std::optional<display::Rect> window_rect(std::uint64_t window) override;
  // Copies from the frame set with set_frame (black outside it), or fails with the
  // text set with fail_capture.
  std::expected<display::Image, std::string> capture(std::int32_t x, std::int32_t y, std::uint32_t width,
                                                     std::uint32_t height) override;

  void set_monitors(std::vector<display::MonitorSlot> monitors);
  void set_windows(std::vector<display::TopLevelWindow> windows);
  void set_active_window(std::optional<std::uint64_t> window);
  // A window that is not in the list (the hub seen only by its handle).
  void set_window_rect(std::uint64_t window, display::Rect rect);
  // RGBA pixels of the screen from (0, 0), `width` pixels a row.
  void set_frame(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> rgba);
  void fail_capture(std::optional<std::string> error);

  // The rectangles asked for, in call order.
  std::vector<display::Rect> captures() const;

private:
  mutable std::mutex mutex_;
  std::vector<display::MonitorSlot> monitors_;
  std::vector<display::TopLevelWindow> windows_;
  std::optional<std::uint64_t> active_;
  std::map<std::uint64_t, display::Rect> rects_;
  std::uint32_t frame_width_ = 0;
  std::uint32_t frame_height_ = 0;
  std::vector<std::uint8_t> frame_;
  std::optional<std::string> capture_error_;
  std::vector<display::Rect> captures_;
};

}  // namespace kavo::platform::fake
