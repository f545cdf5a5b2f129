// The screenshot command: which monitor a capture target means, and the answer that
// carries its pixels.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "features/windows/screen_capture.hpp"
#include "platform/display/display.hpp"
#include "platform/shell/command_call.hpp"
#include "platform/shell/shell.hpp"
#include "runtime/runtime.hpp"

namespace kavo::windows {

// What the page asks to capture.
struct CaptureTarget {
  std::string kind;                         // "foreground", "primary", "monitor"; anything else: automatic
  std::optional<std::uint64_t> monitor_index;
  std::optional<std::uint32_t> game_pid;
  std::optional<std::string> game_name;     // echoed only
  bool operator==(const CaptureTarget&) const = default;
};

// An object with `kind` (other keys ignored) or an array of the four fields in order.
std::expected<CaptureTarget, std::string> read_capture_target(const util::Json& v);

// The game's main window: the largest visible, not minimised, captioned, non-tool window
// of `pid` (the first met on a tie); none of area 0.
std::optional<std::uint64_t> find_main_window_of_process(const std::vector<platform::display::TopLevelWindow>& windows,
                                                         std::uint32_t pid);

// What the choice looks at besides the target, as monitor handles.
struct ScreenFacts {
  std::optional<std::uint64_t> hub;         // the hub window's monitor
  std::optional<std::uint64_t> foreground;  // the active window's monitor (nearest)
  std::optional<std::uint64_t> game;        // the game window's monitor (nearest)
};

// The monitor to capture.
struct MonitorChoice {
  std::size_t position = 0;  // in the entry list
  std::string source;
  std::optional<std::string> warning;
  // Kind "monitor": the entry index asked for, and whether no entry has it.
  std::uint64_t requested = 0;
  bool out_of_range = false;
  bool operator==(const MonitorChoice&) const = default;
};

// `entries` is not empty.
MonitorChoice choose_monitor(const CaptureTarget& target, const std::vector<MonitorEntry>& entries,
                             const ScreenFacts& facts);

// "{name} · {width}×{height}".
std::string monitor_label(const MonitorEntry& entry);

// The command's answer for a captured image, keys in ascending order.
util::Json screenshot_answer(const platform::display::Image& image, const MonitorEntry& entry,
                             const MonitorChoice& choice, const std::optional<std::string>& game_name,
                             std::uint64_t captured_at);

runtime::Task<platform::shell::CommandResult> capture_screen_snapshot(platform::shell::App& app, ScreenDeps deps,
                                                                      std::optional<CaptureTarget> target);

}  // namespace kavo::windows
