/*
 * Looks up catalogue entries by either kind of id and derives file paths, download addresses and
 * error texts from them. The overloads taking an app or no base address only supply the data
 * folder or the build's base, so each rule for joining names is written once.
 */
#include "features/speech_models/model_catalog.hpp"

#include "kavo_build_settings.hpp"
#include "platform/shell/shell.hpp"

namespace kavo::speech_models {

// "base.en" gives BaseEn, while the stored form "base_en" gives nullopt.
std::optional<WhisperModelId> parse_model_id(std::string_view text) {
  for (const auto& entry : kModelCatalog)
    if (entry.short_id == text) return entry.id;
  return std::nullopt;
}

std::optional<WhisperModelId> parse_stored_id(std::string_view text) {
  for (const auto& entry : kModelCatalog)
    if (entry.stored_id == text) return entry.id;
  return std::nullopt;
}

std::filesystem::path models_dir(const std::filesystem::path& data_dir) { return data_dir / kModelsFolder; }

std::filesystem::path models_dir(platform::shell::App& app) { return models_dir(app.app_data_dir()); }

std::filesystem::path model_file_path(const std::filesystem::path& data_dir, WhisperModelId id) {
  return models_dir(data_dir) / model_file_name(id);
}

std::filesystem::path model_file_path(platform::shell::App& app, WhisperModelId id) {
  return model_file_path(app.app_data_dir(), id);
}

// The slash is added unconditionally, so the base should come without one at its end: "b" and Tiny
// give "b/ggml-tiny.bin".
std::string model_download_url(std::string_view base_url, WhisperModelId id) {
  std::string url(base_url);
  url += '/';
  url += model_file_name(id);
  return url;
}

std::string model_download_url(WhisperModelId id) {
  return model_download_url(build_settings::kModelDownloadBaseUrl, id);
}

std::string whisper_error_text(const WhisperError& error) {
  switch (error.kind) {
    case WhisperError::Kind::FeatureDisabled:
      return std::string(kFeatureDisabledText);
    case WhisperError::Kind::ModelNotFound:
      return "model file not found: " + error.detail;
    case WhisperError::Kind::LoadFailed:
      return "failed to load whisper context: " + error.detail;
    case WhisperError::Kind::TranscriptionFailed:
      return "transcription failed: " + error.detail;
    case WhisperError::Kind::InvalidModelId:
      return "invalid model id: " + error.detail;
  }
  // Reached only by a value outside the enumeration, since every named kind returns above.
  return std::string(kFeatureDisabledText);
}

}  // namespace kavo::speech_models
