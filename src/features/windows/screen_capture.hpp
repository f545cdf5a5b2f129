// The monitor list, the monitor that holds the hub window, the copy of one screen
// rectangle and the command that lists the monitors.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/display/display.hpp"
#include "platform/shell/command_call.hpp"
#include "platform/shell/shell.hpp"
#include "runtime/runtime.hpp"

namespace kavo::windows {

// One monitor as the enumeration gives it.
struct MonitorEntry {
  std::string name;          // "Monitor {index + 1}"
  std::uint64_t index = 0;   // position in the enumeration, counting monitors left out
  std::uint64_t handle = 0;  // compares monitors
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;   // 0 when the reported size is negative
  std::uint32_t height = 0;
  bool is_primary = false;   // top-left corner at (0, 0)
  bool operator==(const MonitorEntry&) const = default;
};

// The entries of the enumeration's slots; a slot that failed is left out but counted.
std::vector<MonitorEntry> monitor_entries(const std::vector<platform::display::MonitorSlot>& slots);

// The display's monitors as entries. Blocking.
std::vector<MonitorEntry> enumerate_monitors(platform::display::Display& display);

// What a window lookup answers when no monitor shares a pixel with the window.
enum class MonitorDefault { Null, Nearest };

// The monitor of a window's rectangle: the entry sharing the largest area with it (the
// first on a tie; for an empty rectangle the first holding its corner), else none or
// the nearest entry.
std::optional<std::uint64_t> monitor_from_rect(const std::vector<MonitorEntry>& entries,
                                               const platform::display::Rect& rect, MonitorDefault fallback);

// The label of the hub window: `main` when it exists, else the first label that is
// "main" or contains "hub" in lower case; nullopt when none.
std::optional<std::string> hub_window_label(platform::shell::App& app);

// The handle of the monitor that holds the hub window, or nullopt.
std::optional<std::uint64_t> find_hub_monitor(platform::shell::App& app, platform::display::Display& display,
                                              const std::vector<MonitorEntry>& entries);

// A failed capture.
struct CaptureError {
  enum class Kind { Failed, NotImplemented };
  Kind kind = Kind::Failed;
  std::string detail;  // Failed only
  std::string text() const;
  bool operator==(const CaptureError&) const = default;
};

// The pixels of the rectangle as RGBA. Blocking.
std::expected<platform::display::Image, CaptureError> capture_monitor_rect(platform::display::Display& display,
                                                                           std::int32_t x, std::int32_t y,
                                                                           std::int32_t w, std::int32_t h);

// What the screen rows use.
struct ScreenDeps {
  std::shared_ptr<platform::display::Display> display;  // nullptr: no monitors, no captures
  runtime::Executor blocking;                           // the blocking pool
};

// The answer of enumerate_monitors_cmd: {monitors: [...]}.
util::Json monitors_answer(const std::vector<MonitorEntry>& entries, std::optional<std::uint64_t> hub);

runtime::Task<platform::shell::CommandResult> enumerate_monitors_cmd(platform::shell::App& app, ScreenDeps deps);

}  // namespace kavo::windows
