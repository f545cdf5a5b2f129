// The pinned speech model in model_config.json (application data folder), and the
// model actually used: the pinned one, else the recommendation.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "features/speech_models/model_catalog.hpp"
#include "util/json_fwd.hpp"

namespace kavo::platform::sysinfo {
class SystemInfo;
}

namespace kavo::speech_models {

struct ModelConfig {
  std::optional<WhisperModelId> selected;  // none: the recommendation is used
  bool auto_recommend = true;
  bool operator==(const ModelConfig&) const = default;
};

inline constexpr std::string_view kModelConfigFile = "model_config.json";

std::filesystem::path model_config_path(const std::filesystem::path& data_dir);

// The file's exact bytes: {"selected": <stored id or null>, "auto_recommend": <bool>},
// two-space indent, no line break at the end.
std::string model_config_text(const ModelConfig& cfg);

// The record of a file's text; nullopt when the text is unusable.
std::optional<ModelConfig> parse_model_config(std::string_view text);

// The record in `data_dir`, or the defaults when the file is missing, unreadable or
// unusable. Never fails and never writes.
ModelConfig load_model_config(const std::filesystem::path& data_dir);

// Writes the whole file (creating the folder); the error is the system's text.
std::expected<void, std::string> save_model_config(const std::filesystem::path& data_dir, const ModelConfig& cfg);

// {"auto_recommend": bool, "selected": stored id or null}.
util::Json model_config_json(const ModelConfig& cfg);

// `selected` when set, else the recommendation for this machine (computed now).
WhisperModelId effective_model(const ModelConfig& cfg, const platform::sysinfo::SystemInfo& system);

// The configured model of `data_dir`: effective_model(load_model_config(data_dir)).
WhisperModelId configured_model(const std::filesystem::path& data_dir, const platform::sysinfo::SystemInfo& system);

}  // namespace kavo::speech_models
