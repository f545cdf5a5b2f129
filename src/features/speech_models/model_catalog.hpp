// The six local speech model files: short ids (commands), stored ids (data), file
// names, sizes; where model files live; and the error of the local-recognition steps.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kavo::platform::shell {
class App;
}

namespace kavo::speech_models {

// A catalogue entry; its value is the catalogue index.
enum class WhisperModelId : std::uint8_t { Tiny = 0, Base = 1, Small = 2, TinyEn = 3, BaseEn = 4, SmallEn = 5 };

inline constexpr std::size_t kModelCount = 6;

struct ModelEntry {
  WhisperModelId id;
  std::string_view short_id;   // "tiny", "base.en": what commands take and answer
  std::string_view stored_id;  // "tiny_multilingual", "base_en": what files and `selected` hold
  std::string_view file_name;  // "ggml-<short id>.bin"
  std::uint64_t expected_size_bytes;
  std::uint64_t min_size_bytes;  // 90 % of the expected size: a file this long counts as complete
  bool multilingual;
};

// Indexed by the catalogue index.
inline constexpr std::array<ModelEntry, kModelCount> kModelCatalog{{
    {WhisperModelId::Tiny, "tiny", "tiny_multilingual", "ggml-tiny.bin", 75'000'000, 67'500'000, true},
    {WhisperModelId::Base, "base", "base_multilingual", "ggml-base.bin", 142'000'000, 127'800'000, true},
    {WhisperModelId::Small, "small", "small_multilingual", "ggml-small.bin", 466'000'000, 419'400'000, true},
    {WhisperModelId::TinyEn, "tiny.en", "tiny_en", "ggml-tiny.en.bin", 75'000'000, 67'500'000, false},
    {WhisperModelId::BaseEn, "base.en", "base_en", "ggml-base.en.bin", 142'000'000, 127'800'000, false},
    {WhisperModelId::SmallEn, "small.en", "small_en", "ggml-small.en.bin", 466'000'000, 419'400'000, false},
}};

inline constexpr std::size_t model_index(WhisperModelId id) { return static_cast<std::size_t>(id); }
inline constexpr const ModelEntry& model_entry(WhisperModelId id) { return kModelCatalog[model_index(id)]; }
inline constexpr std::string_view short_id(WhisperModelId id) { return model_entry(id).short_id; }
inline constexpr std::string_view stored_id(WhisperModelId id) { return model_entry(id).stored_id; }
inline constexpr std::string_view model_file_name(WhisperModelId id) { return model_entry(id).file_name; }

// The entry whose short id equals `text` byte for byte (no trimming, case matters;
// stored ids are not short ids).
std::optional<WhisperModelId> parse_model_id(std::string_view text);

// The entry whose stored id equals `text` byte for byte (short ids are refused).
std::optional<WhisperModelId> parse_stored_id(std::string_view text);

inline constexpr std::string_view kModelsFolder = "models";

// `data_dir`/models, and the app's (App::app_data_dir()/models). Nothing is created.
std::filesystem::path models_dir(const std::filesystem::path& data_dir);
std::filesystem::path models_dir(platform::shell::App& app);

// The models folder joined with the entry's file name; touches no file.
std::filesystem::path model_file_path(const std::filesystem::path& data_dir, WhisperModelId id);
std::filesystem::path model_file_path(platform::shell::App& app, WhisperModelId id);

// "<base>/<file name>".
std::string model_download_url(std::string_view base_url, WhisperModelId id);
// The same under the build's download base address.
std::string model_download_url(WhisperModelId id);

// The error of every local-recognition step. Four kinds carry a text.
struct WhisperError {
  enum class Kind : std::uint8_t {
    FeatureDisabled = 0,      // "local whisper feature is disabled in this build"
    ModelNotFound = 1,        // "model file not found: {}"
    LoadFailed = 2,           // "failed to load whisper context: {}"
    TranscriptionFailed = 3,  // "transcription failed: {}"
    InvalidModelId = 4,       // "invalid model id: {}" (the rejected id as given)
  };
  Kind kind = Kind::FeatureDisabled;
  std::string detail;  // empty for FeatureDisabled

  static WhisperError feature_disabled() { return {Kind::FeatureDisabled, {}}; }
  static WhisperError model_not_found(std::string d) { return {Kind::ModelNotFound, std::move(d)}; }
  static WhisperError load_failed(std::string d) { return {Kind::LoadFailed, std::move(d)}; }
  static WhisperError transcription_failed(std::string d) { return {Kind::TranscriptionFailed, std::move(d)}; }
  static WhisperError invalid_model_id(std::string id) { return {Kind::InvalidModelId, std::move(id)}; }

  bool operator==(const WhisperError&) const = default;
};

inline constexpr std::string_view kFeatureDisabledText = "local whisper feature is disabled in this build";

// The error as a command's failure text.
std::string whisper_error_text(const WhisperError& error);

}  // namespace kavo::speech_models
