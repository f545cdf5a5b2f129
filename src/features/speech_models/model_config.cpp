/*
 * Keeps the model choice in a small JSON file in the data folder and settles which model applies.
 * Loading parses strictly and falls back to a default ModelConfig as a whole, never to a half-read
 * one. configured_model joins the steps: load, then take the selected model or ask the
 * recommendation.
 */
#include "features/speech_models/model_config.hpp"

#include "features/speech_models/model_recommendation.hpp"
#include "util/atomic_file.hpp"
#include "util/json.hpp"

namespace kavo::speech_models {

namespace {

using util::Json;

// null, or one of the stored ids.
std::optional<std::optional<WhisperModelId>> read_selected(const Json& v) {
  // Two levels: an empty outer value means the JSON was unacceptable, an empty inner one means a
  // valid null, no model selected. emplace is needed for the null case, since assigning nullopt
  // would empty the outer level.
  std::optional<std::optional<WhisperModelId>> out;
  if (v.is_null()) {
    out.emplace(std::nullopt);
  } else if (v.is_string()) {
    if (auto id = parse_stored_id(v.get_ref<const std::string&>())) out.emplace(*id);
  }
  return out;
}

std::optional<bool> read_flag(const Json& v) {
  if (!v.is_boolean()) return std::nullopt;
  return v.get<bool>();
}

}  // namespace

std::filesystem::path model_config_path(const std::filesystem::path& data_dir) { return data_dir / kModelConfigFile; }

// Written by hand, which fixes key order and layout. The stored ids contain no characters that
// JSON would need escaped.
std::string model_config_text(const ModelConfig& cfg) {
  std::string out = "{\n  \"selected\": ";
  if (cfg.selected) {
    out += '"';
    out += stored_id(*cfg.selected);
    out += '"';
  } else {
    out += "null";
  }
  out += ",\n  \"auto_recommend\": ";
  out += cfg.auto_recommend ? "true" : "false";
  out += "\n}";
  return out;
}

std::optional<ModelConfig> parse_model_config(std::string_view text) {
  auto doc = util::parse_strict(text);  // duplicate keys are refused here
  if (!doc) return std::nullopt;
  // The positional form, selected first and then the flag: ["base_en", false] is accepted, any
  // other length is refused.
  if (doc->is_array()) {
    if (doc->size() != 2) return std::nullopt;
    auto selected = read_selected((*doc)[0]);
    auto flag = read_flag((*doc)[1]);
    if (!selected || !flag) return std::nullopt;
    return ModelConfig{*selected, *flag};
  }
  if (!doc->is_object()) return std::nullopt;
  ModelConfig cfg;
  // A missing `selected` counts as null, but an unknown id refuses the whole document.
  if (auto it = doc->find("selected"); it != doc->end()) {
    auto selected = read_selected(*it);
    if (!selected) return std::nullopt;
    cfg.selected = *selected;
  }
  // Unlike `selected`, this key is required: {"selected": null} alone is refused.
  auto it = doc->find("auto_recommend");
  if (it == doc->end()) return std::nullopt;
  auto flag = read_flag(*it);
  if (!flag) return std::nullopt;
  cfg.auto_recommend = *flag;
  return cfg;
}

// A missing, unreadable or refused file gives the defaults, and the caller isn't told which it
// was.
ModelConfig load_model_config(const std::filesystem::path& data_dir) {
  auto text = util::read_file(model_config_path(data_dir));
  if (!text) return {};
  return parse_model_config(*text).value_or(ModelConfig{});
}

std::expected<void, std::string> save_model_config(const std::filesystem::path& data_dir, const ModelConfig& cfg) {
  return util::save_atomic(model_config_path(data_dir), model_config_text(cfg));
}

Json model_config_json(const ModelConfig& cfg) {
  Json out = Json::object();
  out["auto_recommend"] = cfg.auto_recommend;
  out["selected"] = cfg.selected ? Json(std::string(stored_id(*cfg.selected))) : Json(nullptr);
  return out;
}

// An explicit selection wins whatever `auto_recommend` says; the system is consulted only without
// one.
WhisperModelId effective_model(const ModelConfig& cfg, const platform::sysinfo::SystemInfo& system) {
  if (cfg.selected) return *cfg.selected;
  return recommend_model(system);
}

WhisperModelId configured_model(const std::filesystem::path& data_dir, const platform::sysinfo::SystemInfo& system) {
  return effective_model(load_model_config(data_dir), system);
}

}  // namespace kavo::speech_models
