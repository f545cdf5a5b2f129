#include "platform/fake/fake_display.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace kavo::platform::fake {

using display::Rect;

std::vector<display::MonitorSlot> FakeDisplay::monitors() {
  std::lock_guard lock(mutex_);
  return monitors_;
}

std::vector<display::TopLevelWindow> FakeDisplay::top_level_windows() {
  std::lock_guard lock(mutex_);
  return windows_;
}

std::optional<std::uint64_t> FakeDisplay::active_window() {
  std::lock_guard lock(mutex_);
  return active_;
}

std::optional<Rect> FakeDisplay::window_rect(std::uint64_t window) {
  std::lock_guard lock(mutex_);
  for (const auto& w : windows_)
    if (w.id == window) return w.rect;
  if (auto it = rects_.find(window); it != rects_.end()) return it->second;
  return std::nullopt;
}

std::expected<display::Image, std::string> FakeDisplay::capture(std::int32_t x, std::int32_t y, std::uint32_t width,
                                                                std::uint32_t height) {
  std::lock_guard lock(mutex_);
  captures_.push_back({x, y, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)});
  if (capture_error_) return std::unexpected(*capture_error_);
  display::Image image{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4, 0)};
  // The part inside the frame, row by row; alpha is opaque everywhere.
  const std::int64_t l = std::max<std::int64_t>(x, 0), r = std::min<std::int64_t>(std::int64_t(x) + width, frame_width_);
  for (std::uint32_t row = 0; row < height; ++row) {
    const std::int64_t fy = std::int64_t(y) + row;
    std::uint8_t* out = &image.rgba[std::size_t(row) * width * 4];
    if (fy >= 0 && fy < frame_height_ && l < r)
      std::memcpy(out + (l - x) * 4, &frame_[(std::size_t(fy) * frame_width_ + std::size_t(l)) * 4],
                  std::size_t(r - l) * 4);
    for (std::uint32_t col = 0; col < width; ++col) out[col * 4 + 3] = 255;
  }
  return image;
}

void FakeDisplay::set_monitors(std::vector<display::MonitorSlot> monitors) {
  std::lock_guard lock(mutex_);
  monitors_ = std::move(monitors);
}

void FakeDisplay::set_windows(std::vector<display::TopLevelWindow> windows) {
  std::lock_guard lock(mutex_);
  windows_ = std::move(windows);
}

void FakeDisplay::set_active_window(std::optional<std::uint64_t> window) {
  std::lock_guard lock(mutex_);
  active_ = window;
}

void FakeDisplay::set_window_rect(std::uint64_t window, Rect rect) {
  std::lock_guard lock(mutex_);
  rects_[window] = rect;
}

void FakeDisplay::set_frame(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> rgba) {
  std::lock_guard lock(mutex_);
  frame_width_ = width;
  frame_height_ = height;
  frame_ = std::move(rgba);
  frame_.resize(std::size_t(width) * height * 4);
}

void FakeDisplay::fail_capture(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  capture_error_ = std::move(error);
}

std::vector<Rect> FakeDisplay::captures() const {
  std::lock_guard lock(mutex_);
  return captures_;
}

}  // namespace kavo::platform::fake
