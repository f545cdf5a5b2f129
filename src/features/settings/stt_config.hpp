// Speech settings: where speech is recognised and which language the local
// recogniser assumes, kept in stt_config.json in the application data folder.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/shell/shell.hpp"
#include "util/json.hpp"
#include "platform/shell/command_call.hpp"

namespace kavo::settings {

enum class SttMode { Local, Cloud };

struct SttConfig {
  SttMode mode = SttMode::Cloud;
  std::optional<std::string> language;  // stored verbatim; absent when none is stored
  bool operator==(const SttConfig&) const = default;
};

inline constexpr std::string_view kSttConfigFile = "stt_config.json";

// "local" / "cloud".
std::string_view stt_mode_text(SttMode mode);

// Reads a mode: the text "local" or "cloud", or a one-key object {"local": null} /
// {"cloud": null}. The error is the reader's detail ("unknown variant `x`, expected
// `local` or `cloud`", "invalid type: ..., expected string or map", ...).
std::expected<SttMode, std::string> read_stt_mode(const util::Json& v);

// {"mode": ..., "language": ...}, "language" only when one is stored.
util::Json stt_config_json(const SttConfig& cfg);

// The record parsed from a document's text; any problem gives nullopt.
std::optional<SttConfig> parse_stt_config(std::string_view text);

// The stored settings of `data_dir`, or the defaults on any problem. Never fails.
SttConfig load_stt_config(const std::filesystem::path& data_dir);

// Writes the whole record as util::save_atomic does (creating the folder; a link
// at the file keeps pointing at its target, which gets the bytes; a file whose
// last read failed is not replaced). The error is the system's text.
std::expected<void, std::string> save_stt_config(const std::filesystem::path& data_dir, const SttConfig& cfg);

// Commands. A setter that finds a file holding no record sets it aside as
// stt_config.bad.<ms> before it saves the defaults with its change.
platform::shell::CommandResult stt_get_mode(platform::shell::App& app);
platform::shell::CommandResult stt_set_mode(platform::shell::App& app, SttMode mode);
// {"language": stored text, or "ru" when none is stored}.
platform::shell::CommandResult stt_get_language(platform::shell::App& app);
// "auto" clears the language; any other text is stored verbatim.
platform::shell::CommandResult stt_set_language(platform::shell::App& app, std::string language);

}  // namespace kavo::settings
