// Downloading one catalogue model into the models folder: streamed into
// "<file>.partial", progress events as the whole percentage changes, renamed to the
// catalogue name once complete and flushed. A transfer that receives nothing for the
// stall limit fails, so does one that stays below the rate floor or sends more than the
// model's size allows. Blocking, for as long as the transfer lasts: the command runs it
// on a pool of its own, never on the shared blocking pool.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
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

// A model marked running for as long as the slot lives (move-only).
class DownloadSlot {
public:
  DownloadSlot(DownloadRegistry& registry, WhisperModelId id) : registry_(&registry), id_(id) {}
  DownloadSlot(DownloadSlot&& other) noexcept : registry_(other.registry_), id_(other.id_) { other.registry_ = nullptr; }
  DownloadSlot& operator=(DownloadSlot&&) = delete;
  ~DownloadSlot() {
    if (registry_) registry_->end(id_);
  }
  WhisperModelId id() const { return id_; }

private:
  DownloadRegistry* registry_;
  WhisperModelId id_;
};

// Marks the model of `model_id` running. Errors: "invalid model_id: {id}",
// "download already in progress: {id}".
std::expected<DownloadSlot, std::string> claim_download(DownloadRegistry& registry, std::string_view model_id);

struct DownloadTimings {
  // A transfer that receives nothing (head or body) for this long fails.
  std::chrono::milliseconds stall_limit{30'000};
  // One that receives less than `min_rate` bytes a second over a whole `rate_window`
  // (head and body, from the request on) fails too: a server that drips bytes.
  std::uint64_t min_rate = 4 * 1024;
  std::chrono::milliseconds rate_window{60'000};
};

// "download stalled: nothing received for 30 s" ("... for 250 ms" below whole seconds).
std::string stall_text(std::chrono::milliseconds limit);
// "download too slow: less than 4096 bytes/s over 60 s".
std::string too_slow_text(std::uint64_t min_rate, std::chrono::milliseconds window);
// "download too large: more than 93750000 bytes".
std::string too_large_text(std::uint64_t limit);

// The longest body taken for a model: its catalogue size and a quarter more (the
// catalogue's sizes are round figures below the files' own).
std::uint64_t body_limit(WhisperModelId id);

struct DownloadRequest {
  std::string model_id;  // the short id as received
  std::string base_url;  // files are fetched from "<base>/<file name>"
  std::filesystem::path data_dir;
  std::function<void(const util::Json&)> progress;  // each progress payload; may be empty
  std::string ca_file;   // trust anchors in place of the system's (tests); empty: the system's
  DownloadTimings timings;
  std::uint64_t max_bytes = 0;  // the longest body taken; 0: body_limit of the model
  const std::atomic<bool>* cancel = nullptr;  // once true, the transfer ends ("download cancelled")
};

// Downloads the model; the error is the failure text of the command.
std::expected<void, std::string> download_model(const DownloadRequest& request, DownloadRegistry& registry);
// The same for a model claimed already; the slot is freed when it ends.
std::expected<void, std::string> download_model(const DownloadRequest& request, DownloadSlot slot);

}  // namespace kavo::speech_models
