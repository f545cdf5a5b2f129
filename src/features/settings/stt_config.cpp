/*
 * Keeps the speech mode and an optional language in one JSON file. Setters load, change and save
 * the record under the file's mutex, while getters load without it and fall back to the defaults
 * when the text is no record. read_stt_mode serves both the command argument and the stored file,
 * so a change to what it accepts affects both.
 */
#include "features/settings/stt_config.hpp"

#include <mutex>

#include "util/atomic_file.hpp"
#include "util/json_record.hpp"
#include "platform/shell/command_call.hpp"

namespace kavo::settings {

namespace {

using util::Json;

// Goes into the reader's error texts, so it must list the same words mode_from_text accepts.
constexpr std::string_view kModeNames = "`local` or `cloud`";

// The match is exact, including case: "Local" gives nullopt.
std::optional<SttMode> mode_from_text(std::string_view text) {
  if (text == "local") return SttMode::Local;
  if (text == "cloud") return SttMode::Cloud;
  return std::nullopt;
}

std::filesystem::path config_path(const std::filesystem::path& data_dir) { return data_dir / kSttConfigFile; }

// The stored record for a change; a file that holds no record is set aside first (as
// for the local settings), one that cannot be read stays for the save to refuse.
SttConfig load_for_change(const std::filesystem::path& dir) {
  auto text = util::read_file(config_path(dir));
  if (!text) return {};
  if (auto parsed = parse_stt_config(*text)) return *parsed;
  util::set_aside_damaged(config_path(dir), "stt_config");
  return {};
}

// Load, change one field, save and answer the record; serialised per file.
template <class Change>
platform::shell::CommandResult update(platform::shell::App& app, Change change) {
  const auto dir = app.app_data_dir();
  // Both setters write the same file, so the lock spans load and save; otherwise a mode change
  // could write back a language that was replaced meanwhile.
  std::lock_guard lock(util::path_mutex(config_path(dir)));
  SttConfig cfg = load_for_change(dir);
  // The change returns nothing and cannot refuse, so the save is the one step here that can answer
  // an error.
  change(cfg);
  if (auto saved = save_stt_config(dir, cfg); !saved) return std::unexpected(saved.error());
  return stt_config_json(cfg);
}

}  // namespace

// The words must stay readable by mode_from_text, or a saved file would be rejected at the next
// load.
std::string_view stt_mode_text(SttMode mode) { return mode == SttMode::Local ? "local" : "cloud"; }

std::expected<SttMode, std::string> read_stt_mode(const Json& v) {
  if (v.is_string()) return util::variant_of(v, mode_from_text, kModeNames);
  if (v.is_object()) {
    if (v.size() != 1) return std::unexpected(std::string("invalid value: map, expected map with a single key"));
    const auto member = v.begin();
    auto mode = util::variant_of_text(member.key(), mode_from_text, kModeNames);
    const Json& value = member.value();
    // The key is judged before its value, so {"x": 1} reports the unknown variant and {"local": 1}
    // the value that should have been null.
    if (!mode) return mode;
    if (!value.is_null()) return std::unexpected(util::invalid_type(value, "unit", util::kCommandArgument));
    return mode;
  }
  return std::unexpected(util::invalid_type(v, "string or map", util::kCommandArgument));
}

Json stt_config_json(const SttConfig& cfg) {
  Json out = Json::object();
  out["mode"] = std::string(stt_mode_text(cfg.mode));
  // With no language the key is left out rather than written as null; the parser accepts both
  // forms.
  if (cfg.language) out["language"] = *cfg.language;
  return out;
}

std::optional<SttConfig> parse_stt_config(std::string_view text) {
  auto doc = util::parse_strict(text);
  if (!doc) return std::nullopt;
  // The language: a string, or null (or absent) for none.
  if (doc->is_object()) {
    // Unlike the local settings, a missing mode is an error: {} or {"language": "en"} is no
    // record, and the loader then answers the defaults.
    auto mode = util::required(*doc, "mode", read_stt_mode);
    // Two layers again: the outer one fails when the value has the wrong type, the inner one is
    // empty when no language is given.
    auto language = util::optional(*doc, "language", util::read_string);
    if (!mode || !language) return std::nullopt;
    return SttConfig{*mode, std::move(*language)};
  }
  if (doc->is_array()) {
    // The array form is mode, then language: ["local"] and ["local", null] both mean no language,
    // ["local", "en"] sets one, and an empty array fails because the mode is required.
    if (doc->empty() || doc->size() > 2) return std::nullopt;
    auto mode = read_stt_mode((*doc)[0]);
    if (!mode) return std::nullopt;
    if (doc->size() == 1) return SttConfig{*mode, std::nullopt};
    auto language = util::nullable((*doc)[1], util::read_string);
    if (!language) return std::nullopt;
    return SttConfig{*mode, std::move(*language)};
  }
  return std::nullopt;
}

SttConfig load_stt_config(const std::filesystem::path& data_dir) {
  auto text = util::read_file(config_path(data_dir));
  if (!text) return {};
  return parse_stt_config(*text).value_or(SttConfig{});
}

std::expected<void, std::string> save_stt_config(const std::filesystem::path& data_dir, const SttConfig& cfg) {
  return util::save_atomic(config_path(data_dir), util::write_pretty(stt_config_json(cfg)));
}

platform::shell::CommandResult stt_get_mode(platform::shell::App& app) {
  return stt_config_json(load_stt_config(app.app_data_dir()));
}

platform::shell::CommandResult stt_set_mode(platform::shell::App& app, SttMode mode) {
  return update(app, [mode](SttConfig& cfg) { cfg.mode = mode; });
}

platform::shell::CommandResult stt_get_language(platform::shell::App& app) {
  const SttConfig cfg = load_stt_config(app.app_data_dir());
  Json out = Json::object();
  // The fallback lives in this answer alone and is not saved; stt_get_mode on the same record
  // simply has no "language" key.
  out["language"] = cfg.language.value_or("ru");
  return out;
}

platform::shell::CommandResult stt_set_language(platform::shell::App& app, std::string language) {
  return update(app, [&language](SttConfig& cfg) {
    // Compared exactly, so "Auto" or an empty text is stored as a language like any other.
    if (language == "auto") {
      cfg.language.reset();
    } else {
      cfg.language = std::move(language);
    }
  });
}

}  // namespace kavo::settings
