#include "features/settings/stt_config.hpp"

#include <mutex>

#include "util/atomic_file.hpp"
#include "platform/shell/command_call.hpp"

namespace kavo::settings {

namespace {

using util::Json;

std::expected<SttMode, std::string> mode_from_name(const std::string& name) {
  if (name == "local") return SttMode::Local;
  if (name == "cloud") return SttMode::Cloud;
  return std::unexpected("unknown variant `" + name + "`, expected `local` or `cloud`");
}

// A language member: a string, or null for none. nullopt outer = invalid.
std::optional<std::optional<std::string>> read_language(const Json& v) {
  if (v.is_null()) return std::optional<std::string>{};
  if (v.is_string()) return std::optional<std::string>{v.get<std::string>()};
  return std::nullopt;
}

std::filesystem::path config_path(const std::filesystem::path& data_dir) { return data_dir / kSttConfigFile; }

// Load, change one field, save and answer the record; serialised per file.
template <class Change>
platform::shell::CommandResult update(platform::shell::App& app, Change change) {
  const auto dir = app.app_data_dir();
  std::lock_guard lock(util::path_mutex(config_path(dir)));
  SttConfig cfg = load_stt_config(dir);
  change(cfg);
  if (auto saved = save_stt_config(dir, cfg); !saved) return std::unexpected(saved.error());
  return stt_config_json(cfg);
}

}  // namespace

std::string_view stt_mode_text(SttMode mode) { return mode == SttMode::Local ? "local" : "cloud"; }

std::expected<SttMode, std::string> read_stt_mode(const Json& v) {
  if (v.is_string()) return mode_from_name(v.get<std::string>());
  if (v.is_object()) {
    if (v.size() != 1) return std::unexpected(std::string("invalid value: map, expected map with a single key"));
    const auto member = v.begin();
    auto mode = mode_from_name(member.key());
    const Json& value = member.value();
    if (!mode) return mode;
    if (!value.is_null())
      return std::unexpected("invalid type: " + util::describe_json_value(value) + ", expected unit");
    return mode;
  }
  return std::unexpected("invalid type: " + util::describe_json_value(v) + ", expected string or map");
}

Json stt_config_json(const SttConfig& cfg) {
  Json out = Json::object();
  out["mode"] = std::string(stt_mode_text(cfg.mode));
  if (cfg.language) out["language"] = *cfg.language;
  return out;
}

std::optional<SttConfig> parse_stt_config(std::string_view text) {
  auto doc = util::parse_strict(text);
  if (!doc) return std::nullopt;
  SttConfig cfg;
  if (doc->is_object()) {
    auto mode_it = doc->find("mode");
    if (mode_it == doc->end()) return std::nullopt;
    auto mode = read_stt_mode(*mode_it);
    if (!mode) return std::nullopt;
    cfg.mode = *mode;
    if (auto lang_it = doc->find("language"); lang_it != doc->end()) {
      auto lang = read_language(*lang_it);
      if (!lang) return std::nullopt;
      cfg.language = std::move(*lang);
    }
    return cfg;
  }
  if (doc->is_array()) {
    if (doc->empty() || doc->size() > 2) return std::nullopt;
    auto mode = read_stt_mode((*doc)[0]);
    if (!mode) return std::nullopt;
    cfg.mode = *mode;
    if (doc->size() == 2) {
      auto lang = read_language((*doc)[1]);
      if (!lang) return std::nullopt;
      cfg.language = std::move(*lang);
    }
    return cfg;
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
  out["language"] = cfg.language.value_or("ru");
  return out;
}

platform::shell::CommandResult stt_set_language(platform::shell::App& app, std::string language) {
  return update(app, [&language](SttConfig& cfg) {
    if (language == "auto") {
      cfg.language.reset();
    } else {
      cfg.language = std::move(language);
    }
  });
}

}  // namespace kavo::settings
