// Downloading one catalogue model into the models folder: streamed into
// "<file>.partial", progress events as the whole percentage changes, renamed to the
// catalogue name once complete and flushed. Blocking: runs on the blocking pool.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "features/speech_models/model_catalog.hpp"
#include "util/json_fwd.hpp"

namespace kavo::speech_models {

inline constexpr std::string_view kDownloadProgressEvent = "kavo://whisper-download-progress";

// MiB with one decimal, halves away from zero.
double mib_tenths(std::uint64_t bytes);

// {"downloaded_mb", "percent", "total_mb"}.
util::Json download_progress_json(double downloaded_mb, unsigned percent, double total_mb);

// The counters of one download; `total` 0 when the response announced no length.
class DownloadProgress {
public:
  explicit DownloadProgress(std::uint64_t total) : total_(total) {}

  // Counts a chunk; the event payload when the whole percentage changed (always on the first chunk).
  std::optional<util::Json> add(std::uint64_t chunk_bytes);
  // The last event: 100 % with the announced length as both figures.
  util::Json final_payload() const;

  std::uint64_t downloaded() const { return downloaded_; }
  std::uint64_t total() const { return total_; }

private:
  std::uint64_t total_;
  std::uint64_t downloaded_ = 0;
  unsigned last_percent_ = 255;  // none sent yet
};

// The protocols a download may use for its request and for redirects ("https", or
// "http,https"): an https base never leaves https.
struct DownloadProtocols {
  std::string request;
  std::string redirects;
  bool operator==(const DownloadProtocols&) const = default;
};
DownloadProtocols download_protocols(std::string_view base_url);

// "404 Not Found"; a code without a standard phrase is the number alone.
std::string http_status_text(long code);

// The models whose download is running; a second download of one of them is refused.
class DownloadRegistry {
public:
  // False when a download of `id` is running already; else marks it running.
  bool begin(WhisperModelId id);
  void end(WhisperModelId id);

private:
  std::mutex mutex_;
  std::array<bool, kModelCount> running_{};
};

struct DownloadRequest {
  std::string model_id;  // the short id as received
  std::string base_url;  // files are fetched from "<base>/<file name>"
  std::filesystem::path data_dir;
  std::function<void(const util::Json&)> progress;  // each progress payload; may be empty
  std::string ca_file;   // trust anchors in place of the system's (tests); empty: the system's
};

// Downloads the model; the error is the failure text of the command.
std::expected<void, std::string> download_model(const DownloadRequest& request, DownloadRegistry& registry);

}  // namespace kavo::speech_models
