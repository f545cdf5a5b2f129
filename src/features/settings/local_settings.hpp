// Local settings: the budget caps the backend applies and the automatic
// escalation switch, kept in local_config.json in the application data folder.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/shell/shell.hpp"
#include "util/json.hpp"
#include "platform/shell/command_call.hpp"

namespace kavo::settings {

struct LocalSettings {
  bool auto_escalation_enabled = false;
  std::uint32_t max_deep_research_per_session = 2;
  double max_estimated_turn_cost_usd = 0.02;
  std::uint32_t max_tts_chars_per_turn = 800;
  bool budget_caps_enabled = true;
  bool operator==(const LocalSettings&) const = default;
};

inline constexpr std::string_view kLocalConfigFile = "local_config.json";

// The record as a JSON object with all five keys in declaration order.
util::Json local_settings_json(const LocalSettings& s);

// The record parsed from a document's text (missing keys take their defaults);
// any problem gives nullopt.
std::optional<LocalSettings> parse_local_settings(std::string_view text);

// The stored settings of `data_dir`, or the defaults on any problem. Never fails.
LocalSettings load_local_settings(const std::filesystem::path& data_dir);

// Writes the whole record as util::save_atomic does (creating the folder; a link
// at the file keeps pointing at its target, which gets the bytes; a file whose
// last read failed is not replaced). The error is the system's text.
std::expected<void, std::string> save_local_settings(const std::filesystem::path& data_dir, const LocalSettings& s);

// Sets the cap named `key` from `value`, clamped to its range and rounded
// (halves away from zero). Errors: "budget cap value must be finite",
// "unsupported budget cap key: {key}".
std::expected<void, std::string> apply_budget_cap(LocalSettings& s, std::string_view key, double value);

// Commands; each answers the whole record. A setter that finds a file holding no
// record sets it aside as local_config.bad.<ms> before it saves the defaults with its change.
platform::shell::CommandResult local_config_get(platform::shell::App& app);
platform::shell::CommandResult local_config_set_auto_escalation(platform::shell::App& app, bool enabled);
platform::shell::CommandResult local_config_set_budget_caps_enabled(platform::shell::App& app, bool enabled);
platform::shell::CommandResult local_config_set_budget_cap(platform::shell::App& app, std::string key, double value);

}  // namespace kavo::settings
