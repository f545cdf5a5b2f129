/*
 * Decodes a capture request, picks one monitor from the enumerated list, copies its rectangle and
 * answers with the pixels as base64 text plus their description. The command collects the monitor
 * facts first and passes them to choose_monitor, which asks the display nothing, so a choice
 * depends on its arguments alone. Facts are monitor handles, while the choice is a position, which
 * has a meaning only for the entry list it was made from. The pixel work comes last, as a job that
 * owns copies of what it needs.
 */
#include "features/windows/screenshot.hpp"

#include <array>
#include <string_view>
#include <utility>

#include "runtime/spawn.hpp"
#include "util/base64.hpp"
#include "util/clock.hpp"
#include "util/diag.hpp"
#include "util/json.hpp"
#include "util/json_record.hpp"

namespace kavo::windows {

namespace {

using platform::display::Display;
using platform::display::Image;
using util::Json;

constexpr const char* kTag = "[capture_screen_snapshot] ";
constexpr std::string_view kRecord = "struct CaptureTarget";
// The order is a contract: it is the element order of the array form, the case numbers of
// read_field, and `kind` must stay at 0 because the object form tests that index to see whether it
// was given.
constexpr std::array<std::string_view, 4> kFields = {"kind", "monitor_index", "game_pid", "game_name"};

std::string invalid_length(std::size_t n, std::string_view expected) {
  return "invalid length " + std::to_string(n) + ", expected " + std::string(expected);
}

// Field i of the record from `v` (null is absent for the optional ones).
std::expected<void, std::string> read_field(CaptureTarget& out, std::size_t i, const Json& v) {
  switch (i) {
    case 0: {
      auto kind = util::read_string(v);
      if (!kind) return std::unexpected(std::move(kind).error());
      out.kind = std::move(*kind);
      return {};
    }
    case 1: {
      auto index = util::nullable(v, &util::read_u64);
      if (!index) return std::unexpected(std::move(index).error());
      out.monitor_index = *index;
      return {};
    }
    case 2: {
      auto pid = util::nullable(v, &util::read_u32);
      if (!pid) return std::unexpected(std::move(pid).error());
      out.game_pid = *pid;
      return {};
    }
    // Reached with i = 3 only, since both callers loop over the four entries of kFields. A fifth
    // field needs its own case, or it would be written into game_name.
    default: {
      auto name = util::nullable(v, &util::read_string);
      if (!name) return std::unexpected(std::move(name).error());
      out.game_name = std::move(*name);
      return {};
    }
  }
}

std::string some_or_none(const auto& value) {
  return value ? "Some(" + std::to_string(*value) + ")" : std::string("None");
}

// Without a primary entry this gives 0, which is a valid position only because choose_monitor
// requires a list that is not empty.
std::size_t first_primary(const std::vector<MonitorEntry>& entries) {
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (entries[i].is_primary) return i;
  return 0;
}

// A handle that matches no entry gives nullopt just like a missing one, so callers have a single
// "unknown" case to handle.
std::optional<std::size_t> position_of(const std::vector<MonitorEntry>& entries, std::optional<std::uint64_t> handle) {
  if (!handle) return std::nullopt;
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (entries[i].handle == *handle) return i;
  return std::nullopt;
}

std::optional<std::uint64_t> monitor_of_window(Display& display, const std::vector<MonitorEntry>& entries,
                                               std::optional<std::uint64_t> window) {
  if (!window) return std::nullopt;
  const auto rect = display.window_rect(*window);
  if (!rect) return std::nullopt;
  // Nearest lets a window that lies outside all monitors still count for one; nullopt from the
  // steps above means there is no window or its rectangle could not be read.
  return monitor_from_rect(entries, *rect, MonitorDefault::Nearest);
}

std::string rect_text(const MonitorEntry& e) {
  return "x=" + std::to_string(e.x) + " y=" + std::to_string(e.y) + " w=" + std::to_string(e.width) +
         " h=" + std::to_string(e.height);
}

}  // namespace

std::expected<CaptureTarget, std::string> read_capture_target(const Json& v) {
  CaptureTarget out;
  if (v.is_object()) {
    // Members in document order, so a badly typed value is found before a missing field.
    bool has_kind = false;
    for (const auto& [key, value] : v.items()) {
      for (std::size_t i = 0; i < kFields.size(); ++i) {
        if (key != kFields[i]) continue;
        if (auto r = read_field(out, i, value); !r) return std::unexpected(std::move(r).error());
        if (i == 0) has_kind = true;
      }
    }
    if (!has_kind) return std::unexpected(util::missing_field("kind"));
    return out;
  }
  if (v.is_array()) {
    const std::string expected = std::string(kRecord) + " with 4 elements";
    for (std::size_t i = 0; i < kFields.size(); ++i) {
      // Elements are read before the length is judged: ["monitor", 1] passes two rounds and fails
      // at i = 2 with "invalid length 2", while a wrong type in an earlier element is reported
      // instead of the short length.
      if (i >= v.size()) return std::unexpected(invalid_length(i, expected));
      if (auto r = read_field(out, i, v[i]); !r) return std::unexpected(std::move(r).error());
    }
    // Checked after the four fields, so five elements give "invalid length 5" only when the first
    // four were readable.
    if (v.size() > kFields.size()) return std::unexpected(invalid_length(v.size(), "fewer elements in array"));
    return out;
  }
  return std::unexpected(util::invalid_type(v, kRecord, util::kCommandArgument));
}

std::optional<std::uint64_t> find_main_window_of_process(const std::vector<platform::display::TopLevelWindow>& windows,
                                                         std::uint32_t pid) {
  std::optional<std::uint64_t> best;
  std::int64_t best_area = 0;
  for (const auto& w : windows) {
    if (!w.visible || w.minimized || !w.has_caption || w.tool_window) continue;
    if (w.pid != pid || !w.rect) continue;
    // Negative sides are clamped first, as two of them would multiply to a positive area. The
    // factors are widened before the product: 65536 × 65536 does not fit in 32 bits.
    const std::int64_t area = std::int64_t(std::max(w.rect->width, 0)) * std::int64_t(std::max(w.rect->height, 0));
    // Starting from 0 with a strict comparison drops windows without area and keeps the earlier of
    // two equal ones. An 800×600 window (480000) replaces a 200×100 one (20000), whatever their
    // order.
    if (area > best_area) {
      best_area = area;
      best = w.id;
    }
  }
  return best;
}

// The three named kinds return first. Everything else is automatic and tries, in this order, the
// game's monitor, the active window's monitor unless the hub is on it, then the first monitor
// without the hub.
MonitorChoice choose_monitor(const CaptureTarget& target, const std::vector<MonitorEntry>& entries,
                             const ScreenFacts& facts) {
  MonitorChoice c;
  const auto fg = position_of(entries, facts.foreground);
  if (target.kind == "foreground") {
    if (fg) {
      c.position = *fg;
      c.source = "foreground-monitor";
      c.warning = "Captured your active monitor.";
    } else {
      c.position = first_primary(entries);
      c.source = "primary";
      c.warning = "Captured your primary monitor (single-display).";
    }
    return c;
  }
  if (target.kind == "primary") {
    c.position = first_primary(entries);
    c.source = "primary";
    return c;
  }
  if (target.kind == "monitor") {
    // The page sends the `index` of the entry it listed, which stays the list position
    // unless a monitor before it could not be read.
    c.requested = target.monitor_index.value_or(0);
    // Assumed missing until an entry matches, with position left at its default 0, so an unknown
    // index falls back to the first entry. With entries of index 0 and 2, a request for 2 gives
    // position 1, and a request for 1 gives position 0 and out_of_range.
    c.out_of_range = true;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].index == c.requested) {
        c.position = i;
        c.out_of_range = false;
        break;
      }
    }
    c.source = "picked";
    return c;
  }
  // A game whose monitor is unknown does not end the choice; it falls through, and game_pid then
  // only selects the wording of the warning below.
  if (target.game_pid) {
    if (auto game = position_of(entries, facts.game)) {
      c.position = *game;
      c.source = "game-monitor";
      return c;
    }
  }
  // The active window's monitor is passed over when it also holds the hub window. When the hub's
  // monitor is unknown there is nothing to avoid, and the active one is taken.
  if (fg && (!facts.hub || entries[*fg].handle != *facts.hub)) {
    c.position = *fg;
    c.source = "foreground-monitor";
    c.warning = target.game_pid ? "Captured your active monitor — game window not found."
                                : "Captured your active monitor — no game detected.";
    return c;
  }
  // The primary position survives only if each entry is the hub's monitor, as on a single display.
  // With the hub on the first of two monitors, the loop moves the choice to position 1.
  c.position = first_primary(entries);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!facts.hub || entries[i].handle != *facts.hub) {
      c.position = i;
      break;
    }
  }
  c.source = "non-kavo-monitor";
  c.warning = entries.size() < 2 ? "Captured your primary monitor (single-display)."
                                 : "Captured your secondary monitor — no game detected.";
  return c;
}

std::string monitor_label(const MonitorEntry& entry) {
  return entry.name + " · " + std::to_string(entry.width) + "×" + std::to_string(entry.height);
}

Json screenshot_answer(const Image& image, const MonitorEntry& entry, const MonitorChoice& choice,
                       const std::optional<std::string>& game_name, std::uint64_t captured_at) {
  // Keys added in ascending order: the pixel text is not copied again to sort them.
  Json out = Json::object();
  // Counts raw bytes, not the encoded text: 1920×1080 at four bytes a pixel is 8294400, and its
  // base64 form has 11059200 characters.
  out["byte_len"] = static_cast<std::uint64_t>(image.rgba.size());
  out["captured_at"] = captured_at;
  if (game_name && !game_name->empty()) out["game_name"] = *game_name;
  out["height"] = image.height;
  out["monitor_index"] = entry.index;
  out["monitor_label"] = monitor_label(entry);
  out["ok"] = true;
  // Takes the key's place in the order now, so that the assignment at the end replaces a value
  // instead of adding a member.
  out["rgba_b64"] = nullptr;
  out["source"] = choice.source;
  if (choice.warning) out["warning"] = *choice.warning;
  out["width"] = image.width;
  // Filled last: a member added later may move the others, and would copy this text.
  out["rgba_b64"] = util::base64_encode(std::span<const std::uint8_t>(image.rgba));
  return out;
}

runtime::Task<platform::shell::CommandResult> capture_screen_snapshot(platform::shell::App& app, ScreenDeps deps,
                                                                      std::optional<CaptureTarget> target) {
  // A missing target becomes "auto", which is none of the three named kinds and therefore takes
  // the automatic path.
  const CaptureTarget t = target ? std::move(*target) : CaptureTarget{"auto", {}, {}, {}};
  util::diag(std::string(kTag) + "kind=" + util::diag_value(t.kind) + " monitor_index=" + some_or_none(t.monitor_index) +
             " game_pid=" + some_or_none(t.game_pid));

  auto display = deps.display;
  // A null display ends in the same "no monitors found" answer as an empty list, so the code after
  // that return can dereference `display` and index the list.
  const auto entries = display ? enumerate_monitors(*display) : std::vector<MonitorEntry>{};
  util::diag(std::string(kTag) + "enumerate_monitors returned " + std::to_string(entries.size()) + " entry(ies)");
  if (entries.empty()) {
    util::diag(std::string(kTag) + "ERROR: no monitors found");
    co_return std::unexpected(std::string("no monitors found"));
  }

  ScreenFacts facts;
  facts.hub = find_hub_monitor(app, *display, entries);
  util::diag(std::string(kTag) + "kavo_hmon=" + std::to_string(static_cast<std::int64_t>(facts.hub.value_or(0))));
  // Must exclude the same three kinds that choose_monitor tests; a new named kind has to be added
  // in both places. Facts are looked up only for the kinds whose choice uses them, so "primary"
  // and "monitor" query no active window.
  const bool automatic = t.kind != "foreground" && t.kind != "primary" && t.kind != "monitor";
  if (t.kind == "foreground" || automatic) facts.foreground = monitor_of_window(*display, entries, display->active_window());
  if (automatic && t.game_pid)
    facts.game = monitor_of_window(*display, entries, find_main_window_of_process(display->top_level_windows(), *t.game_pid));

  const MonitorChoice choice = choose_monitor(t, entries, facts);
  const MonitorEntry entry = entries[choice.position];
  if (t.kind == "monitor") {
    util::diag(std::string(kTag) + "kind=monitor requested idx=" + std::to_string(choice.requested));
    if (choice.out_of_range)
      util::diag(std::string(kTag) + "monitor idx=" + std::to_string(choice.requested) + " out of range (have " +
                 std::to_string(entries.size()) + "); falling back to first");
    util::diag(std::string(kTag) + "resolved monitor: label=" + entry.name + " " + rect_text(entry));
  }
  const std::string label = monitor_label(entry);
  util::diag(std::string(kTag) + "capturing source=" + choice.source + " label=" + label + " " + rect_text(entry));

  // The copy, the base64 text and the answer are all built on the blocking pool.
  auto job = [display, entry, choice, game_name = t.game_name]() -> std::expected<Json, CaptureError> {
    auto image = capture_monitor_rect(*display, entry.x, entry.y, static_cast<std::int32_t>(entry.width),
                                      static_cast<std::int32_t>(entry.height));
    if (!image) return std::unexpected(std::move(image.error()));
    return screenshot_answer(*image, entry, choice, game_name, util::now_unix_ms());
  };
  // Without a pool (a table built without services) the work runs on this task.
  std::expected<std::expected<Json, CaptureError>, std::string> done = std::unexpected(std::string());
  if (deps.blocking) {
    done = co_await runtime::run_blocking(deps.blocking, std::move(job));
  } else {
    done = job();
  }
  if (!done) {
    util::diag(std::string(kTag) + "spawn_blocking join error: " + done.error());
    co_return std::unexpected(std::move(done.error()));
  }
  if (!*done) {
    const std::string text = done->error().text();
    util::diag(std::string(kTag) + "capture_monitor_rect error: " + text);
    co_return std::unexpected(text);
  }
  co_return std::move(**done);
}

}  // namespace kavo::windows
