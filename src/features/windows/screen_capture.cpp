#include "features/windows/screen_capture.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "runtime/spawn.hpp"
#include "util/diag.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace kavo::windows {

namespace {

using platform::display::Rect;
using util::Json;

constexpr const char* kEnumTag = "[enumerate_monitors_cmd] ";

std::int64_t right_of(const Rect& r) { return std::int64_t(r.x) + std::max(r.width, 0); }
std::int64_t bottom_of(const Rect& r) { return std::int64_t(r.y) + std::max(r.height, 0); }

// Distance along one axis from [a0, a1) to [b0, b1); 0 when they overlap.
std::int64_t gap(std::int64_t a0, std::int64_t a1, std::int64_t b0, std::int64_t b1) {
  if (a1 <= b0) return b0 - a1;
  if (b1 <= a0) return a0 - b1;
  return 0;
}

}  // namespace

std::vector<MonitorEntry> monitor_entries(const std::vector<platform::display::MonitorSlot>& slots) {
  std::vector<MonitorEntry> out;
  for (std::size_t p = 0; p < slots.size(); ++p) {
    if (!slots[p]) continue;
    const auto& m = *slots[p];
    MonitorEntry e;
    e.name = "Monitor " + std::to_string(p + 1);
    e.index = p;
    e.handle = m.handle;
    e.x = m.rect.x;
    e.y = m.rect.y;
    e.width = static_cast<std::uint32_t>(std::max(m.rect.width, 0));
    e.height = static_cast<std::uint32_t>(std::max(m.rect.height, 0));
    e.is_primary = m.rect.x == 0 && m.rect.y == 0;
    out.push_back(std::move(e));
  }
  return out;
}

std::vector<MonitorEntry> enumerate_monitors(platform::display::Display& display) {
  return monitor_entries(display.monitors());
}

std::optional<std::uint64_t> monitor_from_rect(const std::vector<MonitorEntry>& entries, const Rect& rect,
                                               MonitorDefault fallback) {
  const std::int64_t l = rect.x, t = rect.y, r = right_of(rect), b = bottom_of(rect);
  std::optional<std::uint64_t> best;
  std::int64_t best_area = 0;
  for (const auto& e : entries) {
    const std::int64_t el = e.x, et = e.y, er = el + e.width, eb = et + e.height;
    const std::int64_t w = std::min(r, er) - std::max(l, el);
    const std::int64_t h = std::min(b, eb) - std::max(t, et);
    if (w > 0 && h > 0 && w * h > best_area) {
      best_area = w * h;
      best = e.handle;
    }
  }
  if (best) return best;
  if (l == r || t == b) {
    for (const auto& e : entries)
      if (l >= e.x && l < std::int64_t(e.x) + e.width && t >= e.y && t < std::int64_t(e.y) + e.height)
        return e.handle;
  }
  if (fallback == MonitorDefault::Null) return std::nullopt;
  std::int64_t best_distance = std::numeric_limits<std::int64_t>::max();
  for (const auto& e : entries) {
    const std::int64_t el = e.x, et = e.y, er = el + e.width, eb = et + e.height;
    const std::int64_t dx = gap(l, r, el, er), dy = gap(t, b, et, eb);
    const std::int64_t distance = dx * dx + dy * dy;
    if (distance < best_distance) {
      best_distance = distance;
      best = e.handle;
    }
  }
  return best;
}

std::optional<std::string> hub_window_label(platform::shell::App& app) {
  if (app.window("main")) return std::string("main");
  for (const auto& label : app.window_labels()) {
    const std::string lower = util::ascii_lower(label);
    if (lower == "main" || lower.find("hub") != std::string::npos) return label;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> find_hub_monitor(platform::shell::App& app, platform::display::Display& display,
                                              const std::vector<MonitorEntry>& entries) {
  const auto label = hub_window_label(app);
  if (!label) return std::nullopt;
  auto window = app.window(*label);
  if (!window) return std::nullopt;
  const auto handle = window->native_handle();
  if (!handle) return std::nullopt;
  const auto rect = display.window_rect(*handle);
  if (!rect) return std::nullopt;
  return monitor_from_rect(entries, *rect, MonitorDefault::Null);
}

std::string CaptureError::text() const {
  if (kind == Kind::NotImplemented) return "capture not implemented in this version (vision_enabled=false)";
  return "capture failed: " + detail;
}

std::expected<platform::display::Image, CaptureError> capture_monitor_rect(platform::display::Display& display,
                                                                           std::int32_t x, std::int32_t y,
                                                                           std::int32_t w, std::int32_t h) {
  if (w <= 0 || h <= 0)
    return std::unexpected(CaptureError{CaptureError::Kind::Failed,
                                        "invalid monitor rect " + std::to_string(w) + "x" + std::to_string(h) +
                                            " at (" + std::to_string(x) + "," + std::to_string(y) + ")"});
  auto image = display.capture(x, y, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
  if (!image) return std::unexpected(CaptureError{CaptureError::Kind::Failed, std::move(image.error())});
  return std::move(*image);
}

Json monitors_answer(const std::vector<MonitorEntry>& entries, std::optional<std::uint64_t> hub) {
  Json list = Json::array();
  for (const auto& e : entries) {
    Json o = Json::object();
    o["index"] = e.index;
    o["label"] = e.name;
    o["x"] = e.x;
    o["y"] = e.y;
    o["width"] = e.width;
    o["height"] = e.height;
    o["is_primary"] = e.is_primary;
    o["is_kavo"] = hub.has_value() && *hub == e.handle;
    list.push_back(std::move(o));
  }
  Json out = Json::object();
  out["monitors"] = std::move(list);
  return util::sorted_keys(out);
}

runtime::Task<platform::shell::CommandResult> enumerate_monitors_cmd(platform::shell::App& app, ScreenDeps deps) {
  util::diag(std::string(kEnumTag) + "invoked");
  auto display = deps.display;
  auto job = [display] { return display ? enumerate_monitors(*display) : std::vector<MonitorEntry>{}; };
  // Without a pool (a table built without services) the work runs on this task.
  std::expected<std::vector<MonitorEntry>, std::string> done = std::unexpected(std::string());
  if (deps.blocking) {
    done = co_await runtime::run_blocking(deps.blocking, std::move(job));
  } else {
    done = job();
  }
  if (!done) {
    util::diag(std::string(kEnumTag) + "spawn_blocking error: " + done.error());
    co_return std::unexpected(std::move(done.error()));
  }
  const auto& entries = *done;
  util::diag(std::string(kEnumTag) + "enumerated " + std::to_string(entries.size()) + " monitor(s)");
  const auto hub = display ? find_hub_monitor(app, *display, entries) : std::nullopt;
  util::diag(std::string(kEnumTag) + "kavo_hmon=" + std::to_string(static_cast<std::int64_t>(hub.value_or(0))));
  Json answer = monitors_answer(entries, hub);
  util::diag(std::string(kEnumTag) + "returning " + std::to_string(answer["monitors"].size()) + " entry(ies)");
  co_return answer;
}

}  // namespace kavo::windows
