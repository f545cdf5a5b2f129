// What features see of the screen: the monitors, the top-level windows and a copy of
// a rectangle of the screen. Backends: platform/x11 (real), platform/fake (tests).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace kavo::platform::display {

// A rectangle in screen pixels; a damaged answer may hold a negative size.
struct Rect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool operator==(const Rect&) const = default;
};

// One monitor of the screen (its whole area, not the work area).
struct DisplayMonitor {
  std::uint64_t handle = 0;  // nonzero; names the monitor while the layout stays
  std::string name;          // the output's name ("DP-1")
  Rect rect;
  bool primary = false;      // the server's primary flag
  bool operator==(const DisplayMonitor&) const = default;
};

// One slot of the monitor enumeration: the monitor, or why its details could not be read.
using MonitorSlot = std::expected<DisplayMonitor, std::string>;

// A top-level window as a window list shows it.
struct TopLevelWindow {
  std::uint64_t id = 0;
  std::optional<std::uint32_t> pid;  // the owning process, when the window names it
  bool visible = false;              // mapped and viewable
  bool minimized = false;
  bool has_caption = false;          // decorated with a title bar
  bool tool_window = false;          // a utility, menu, dock or taskbar-less window
  std::optional<Rect> rect;          // outer frame; nullopt when it cannot be read
};

// 8-bit RGBA pixels, rows top-down without gaps, alpha 255.
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

// The screen. Thread-safe; every call asks the server afresh and may block.
class Display {
public:
  virtual ~Display() = default;

  // Every monitor in the server's order (possibly none).
  virtual std::vector<MonitorSlot> monitors() = 0;
  // The top-level windows, topmost first.
  virtual std::vector<TopLevelWindow> top_level_windows() = 0;
  // The window that has the focus, as its top-level; nullopt when none has it.
  virtual std::optional<std::uint64_t> active_window() = 0;
  // Outer frame of a top-level window; nullopt when it cannot be read.
  virtual std::optional<Rect> window_rect(std::uint64_t window) = 0;
  // The pixels of a width × height rectangle at (x, y); parts outside the screen are
  // black. Errors are short texts naming the failed step.
  virtual std::expected<Image, std::string> capture(std::int32_t x, std::int32_t y, std::uint32_t width,
                                                    std::uint32_t height) = 0;
};

}  // namespace kavo::platform::display
