/*
 * Keeps one small settings record in a JSON file and answers it whole from each command. The
 * getter loads it without a lock, while the setters go through update, which holds the file's
 * mutex across load, change and save. Parsing is all or nothing: one field of the wrong type
 * rejects the record, and the defaults stand in for it. A caller that only reads leaves such a
 * file alone; a setter moves it aside before writing.
 */
#include "features/settings/local_settings.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>

#include "util/atomic_file.hpp"
#include "platform/shell/command_call.hpp"

namespace kavo::settings {

namespace {

using util::Json;

// The position of a key is the index read_field switches on, and also its place in the array form.
// A new field needs the same position here, there and in the struct, or values land in the wrong
// member.
constexpr std::array<std::string_view, 5> kKeys = {
    "auto_escalation_enabled", "max_deep_research_per_session", "max_estimated_turn_cost_usd",
    "max_tts_chars_per_turn", "budget_caps_enabled"};

// Stores `v` into `dst` when it reads as T; false when its type or range is wrong.
template <class T, class Reader>
bool take(T& dst, const Json& v, Reader read) {
  // On failure dst keeps its earlier value, but the parser drops the whole record then anyway.
  auto r = read(v);
  if (!r) return false;
  dst = *r;
  return true;
}

// Reads the value of field `index` (declaration order) into `s`.
bool read_field(LocalSettings& s, std::size_t index, const Json& v) {
  switch (index) {
    case 0: return take(s.auto_escalation_enabled, v, util::read_bool);
    case 1: return take(s.max_deep_research_per_session, v, util::read_u32);
    case 2: return take(s.max_estimated_turn_cost_usd, v, util::read_f64);
    case 3: return take(s.max_tts_chars_per_turn, v, util::read_u32);
    case 4: return take(s.budget_caps_enabled, v, util::read_bool);
  }
  // Reached for an index past the last field; the parser's loops stay below kKeys.size(), so it is
  // a guard for new keys without a case.
  return false;
}

std::filesystem::path config_path(const std::filesystem::path& data_dir) { return data_dir / kLocalConfigFile; }

// The stored record for a change. A file that is there but holds no record is set
// aside (<name>.bad.<ms>) first, so the save of the defaults cannot destroy it; a file
// that cannot be read stays, and the save answers that read's failure.
LocalSettings load_for_change(const std::filesystem::path& dir) {
  // Missing and unreadable files both start from the defaults here; they part at the save, which
  // refuses a file whose last read failed.
  auto text = util::read_file(config_path(dir));
  if (!text) return {};
  if (auto parsed = parse_local_settings(*text)) return *parsed;
  util::set_aside_damaged(config_path(dir), "local_settings");
  return {};
}

// Load, change, save and answer the record; serialised per file.
template <class Change>
platform::shell::CommandResult update(platform::shell::App& app, Change change) {
  const auto dir = app.app_data_dir();
  // Held until the answer is built. If the lock covered the save alone, two setters could load the
  // same old record and the later save would undo the earlier change.
  std::lock_guard lock(util::path_mutex(config_path(dir)));
  LocalSettings s = load_for_change(dir);
  // A refused change returns before the save, so no new record is written.
  if (std::expected<void, std::string> changed = change(s); !changed) return std::unexpected(changed.error());
  if (auto saved = save_local_settings(dir, s); !saved) return std::unexpected(saved.error());
  return local_settings_json(s);
}

}  // namespace

Json local_settings_json(const LocalSettings& s) {
  Json out = Json::object();
  out["auto_escalation_enabled"] = s.auto_escalation_enabled;
  out["max_deep_research_per_session"] = s.max_deep_research_per_session;
  out["max_estimated_turn_cost_usd"] = s.max_estimated_turn_cost_usd;
  out["max_tts_chars_per_turn"] = s.max_tts_chars_per_turn;
  out["budget_caps_enabled"] = s.budget_caps_enabled;
  return out;
}

// Accepts two shapes, an object looked up by key and an array read by position. Anything else at
// the top level, such as a bare number or null, is no record.
std::optional<LocalSettings> parse_local_settings(std::string_view text) {
  auto doc = util::parse_strict(text);
  if (!doc) return std::nullopt;
  LocalSettings s;
  if (doc->is_object()) {
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
      auto it = doc->find(kKeys[i]);
      // An absent key keeps its default and unknown keys are ignored. For example
      // {"budget_caps_enabled": false} turns the caps off and leaves 2, 0.02 and 800 in the other
      // caps.
      if (it != doc->end() && !read_field(s, i, *it)) return std::nullopt;
    }
    return s;
  }
  if (doc->is_array()) {
    // A shorter array is accepted, a longer one is not: [true, 5] sets the escalation switch and
    // the research cap and leaves the last three fields at their defaults, while [] gives all
    // defaults.
    if (doc->size() > kKeys.size()) return std::nullopt;
    for (std::size_t i = 0; i < doc->size(); ++i) {
      if (!read_field(s, i, (*doc)[i])) return std::nullopt;
    }
    return s;
  }
  return std::nullopt;
}

LocalSettings load_local_settings(const std::filesystem::path& data_dir) {
  auto text = util::read_file(config_path(data_dir));
  if (!text) return {};
  return parse_local_settings(*text).value_or(LocalSettings{});
}

std::expected<void, std::string> save_local_settings(const std::filesystem::path& data_dir, const LocalSettings& s) {
  return util::save_atomic(config_path(data_dir), util::write_pretty(local_settings_json(s)));
}

std::expected<void, std::string> apply_budget_cap(LocalSettings& s, std::string_view key, double value) {
  // Without this check NaN would fail the comparison below and be stored as 0, and positive
  // infinity would become the upper limit.
  if (!std::isfinite(value)) return std::unexpected(std::string("budget cap value must be finite"));
  const double t = value > 0.0 ? value : 0.0;  // also maps -0.0 to 0.0
  if (key == "max_tts_chars_per_turn") {
    // Clamping comes before the cast, so the number always fits the unsigned type: 2500 gives
    // 2000, 799.5 gives 800, and -3 has already become 0.
    s.max_tts_chars_per_turn = static_cast<std::uint32_t>(std::round(std::min(t, 2000.0)));
  } else if (key == "max_estimated_turn_cost_usd") {
    // Rounds to thousandths by scaling up and back: 0.0456 becomes 45.6, then 46, then 0.046. A
    // positive value below 0.0005 ends as 0.
    s.max_estimated_turn_cost_usd = std::round(std::min(t, 1.0) * 1000.0) / 1000.0;
  } else if (key == "max_deep_research_per_session") {
    s.max_deep_research_per_session = static_cast<std::uint32_t>(std::round(std::min(t, 20.0)));
  } else {
    return std::unexpected("unsupported budget cap key: " + std::string(key));
  }
  return {};
}

platform::shell::CommandResult local_config_get(platform::shell::App& app) {
  return local_settings_json(load_local_settings(app.app_data_dir()));
}

platform::shell::CommandResult local_config_set_auto_escalation(platform::shell::App& app, bool enabled) {
  return update(app, [enabled](LocalSettings& s) -> std::expected<void, std::string> {
    s.auto_escalation_enabled = enabled;
    return {};
  });
}

platform::shell::CommandResult local_config_set_budget_caps_enabled(platform::shell::App& app, bool enabled) {
  return update(app, [enabled](LocalSettings& s) -> std::expected<void, std::string> {
    s.budget_caps_enabled = enabled;
    return {};
  });
}

platform::shell::CommandResult local_config_set_budget_cap(platform::shell::App& app, std::string key, double value) {
  // A value that is not finite is refused before anything is read.
  if (!std::isfinite(value)) return std::unexpected(std::string("budget cap value must be finite"));
  // Capturing key by reference is enough because update calls the change before it returns.
  return update(app, [&key, value](LocalSettings& s) { return apply_budget_cap(s, key, value); });
}

}  // namespace kavo::settings
