/*
 * Fetches one model file over HTTP with libcurl's blocking easy interface. claim_download reserves
 * the model in the registry, and the resulting slot holds that claim until download_model ends.
 * The libcurl callbacks share one Transfer: header lines tell whether the final response has
 * arrived, the first body bytes trigger the status check and open the partial file, and further
 * chunks are written and counted. A callback that gives up records its reason in `failure` and
 * stops libcurl, and download_model looks at that reason before libcurl's own result. The partial
 * file gets its final name only after it was flushed and closed.
 */
#include "features/speech_models/model_download.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <memory>
#include <system_error>

#include "util/atomic_file.hpp"
#include "util/json.hpp"
#include "util/os_error.hpp"
#include "util/text.hpp"
#include "util/unique_fd.hpp"

namespace kavo::speech_models {

namespace {

using util::Json;

// A longer chain of redirects makes libcurl end the transfer with an error of its own.
constexpr long kMaxRedirects = 10;

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

// One transfer's state, shared with the libcurl callbacks.
struct Transfer {
  // Held by reference, so the request must outlive the transfer: the callbacks read its timings,
  // cancel flag and progress function through it.
  const DownloadRequest& request;
  std::filesystem::path partial;
  CURL* curl = nullptr;
  bool head_done = false;  // the final response's head has arrived
  bool saw_location = false;  // the current response names a redirect target
  bool started = false;    // the head was checked (and the partial file made when it passed)
  std::optional<std::string> failure;  // a failure of ours, which ends the transfer
  bool wrote_partial = false;          // the partial file exists
  util::unique_fd fd;
  // Empty until start() has accepted the head. write() and the checks after the transfer use it
  // without testing, so they must come after a successful start().
  std::optional<DownloadProgress> progress;
  std::uint64_t max_bytes = 0;
  // Must stay declared before window_start, which takes its initial value from it.
  std::chrono::steady_clock::time_point last_received = std::chrono::steady_clock::now();
  // No real byte count is -1, so the first progress call is seen as a change.
  curl_off_t last_count = -1;
  // The rate floor's current window: its start and the bytes (head and body) since.
  std::chrono::steady_clock::time_point window_start = last_received;
  std::uint64_t window_bytes = 0;

  void received() { last_received = std::chrono::steady_clock::now(); }

  // False (and the failure set) once a whole window stayed below the rate floor.
  bool rate_ok(std::uint64_t new_bytes) {
    window_bytes += new_bytes;
    const auto now = std::chrono::steady_clock::now();
    const auto window = request.timings.rate_window;
    // Nothing is judged before the window is full, so a slow start can still be made up for within
    // the same window.
    if (now - window_start < window) return true;
    // The time really elapsed is used, since the check may come later than the window's end. With
    // 4096 bytes/s and exactly 60 s, 245,760 bytes are needed: 200,000 bytes give 200,000,000 <
    // 245,760,000 and fail.
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - window_start);
    // bytes / seconds < rate, kept in integers.
    if (static_cast<unsigned __int128>(window_bytes) * 1000u <
        static_cast<unsigned __int128>(request.timings.min_rate) * static_cast<std::uint64_t>(elapsed.count())) {
      failure = too_slow_text(request.timings.min_rate, window);
      return false;
    }
    // The next window starts from zero, so a fast stretch earlier can't hide a slow one later.
    window_start = now;
    window_bytes = 0;
    return true;
  }

  // Checks the status and opens the partial file, once the head is in.
  bool start() {
    started = true;
    long code = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    if (code < 200 || code > 299) {
      failure = "download HTTP " + http_status_text(code);
      return false;
    }
    curl_off_t length = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    // libcurl gives -1 when no length was announced. That passes here and becomes a total of 0
    // below, which leaves the limit to the count in write().
    if (length > 0 && static_cast<std::uint64_t>(length) > max_bytes) {
      failure = too_large_text(max_bytes);
      return false;
    }
    progress.emplace(length > 0 ? static_cast<std::uint64_t>(length) : 0);
    // O_NOFOLLOW makes the open fail when the name is a symbolic link, and O_CLOEXEC keeps the
    // descriptor out of programs started meanwhile.
    fd.reset(::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd) {
      failure = "create partial file: " + util::os_error_text(errno);
      return false;
    }
    // Set only after the open succeeded, so remove_partial() doesn't unlink a file this transfer
    // never opened.
    wrote_partial = true;
    return true;
  }

  bool write(const char* data, std::size_t n) {
    if (!started && !start()) return false;
    if (n == 0) return true;
    // Compared by subtraction, which can't wrap because the count never passes max_bytes: with a
    // limit of 100 and 90 received, a chunk of 10 fits and one of 11 is refused before any of it
    // is written.
    if (n > max_bytes - progress->downloaded()) {
      failure = too_large_text(max_bytes);
      return false;
    }
    if (!util::write_all(fd.get(), std::string_view(data, n))) {
      failure = "write error: " + util::os_error_text(errno);
      return false;
    }
    // add() has to run even without a progress function, because its count also serves the size
    // limit and the completeness check.
    if (auto event = progress->add(n); event && request.progress) request.progress(*event);
    return true;
  }

  void remove_partial() {
    // Closes the descriptor before unlinking; with the flag cleared as well, a second call does
    // nothing.
    fd.reset();
    if (wrote_partial) (void)::unlink(partial.c_str());
    wrote_partial = false;
  }
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  t->received();
  const std::size_t n = size * count;
  if (!t->rate_ok(n)) return 0;
  return t->write(data, n) ? n : 0;  // any other count stops the transfer
}

// libcurl hands over one whole header line per call, for interim answers and redirects too, so the
// flags describe the latest response only.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  t->received();
  if (!t->rate_ok(size * count)) return 0;
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    t->head_done = false;  // a new response (after a redirect or an interim answer)
    t->saw_location = false;
  } else if (line.size() >= 9 && util::ascii_iequal(line.substr(0, 9), "location:")) {
    t->saw_location = true;
  } else if (line == "\r\n" || line == "\n") {
    // An interim answer or a redirect that will be followed is not the final head.
    long code = 0;
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &code);
    // A 200 or a 404 completes the head; a 100, or a 302 with a Location line, doesn't, as another
    // response follows. A 304 without Location counts as final.
    t->head_done = !(code < 200 || (code >= 300 && code <= 399 && t->saw_location));
  }
  return size * count;
}

// Called about once a second while nothing arrives: ends a stalled or cancelled transfer.
int on_progress(void* user, curl_off_t /*dltotal*/, curl_off_t dlnow, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (t->request.cancel && t->request.cancel->load()) {
    t->failure = "download cancelled";
    return 1;
  }
  // This also runs while data flows, so a changed count restarts the stall clock just as the data
  // callbacks do.
  if (dlnow != t->last_count) {
    t->last_count = dlnow;
    t->received();
  }
  if (std::chrono::steady_clock::now() - t->last_received >= t->request.timings.stall_limit) {
    t->failure = stall_text(t->request.timings.stall_limit);
    return 1;
  }
  // Adds no bytes but lets a full window be judged even when no data callback runs.
  return t->rate_ok(0) ? 0 : 1;
}

// The buffer is zeroed before the transfer, so an empty one means libcurl left no detail and its
// general text for the code is used.
std::string curl_text(CURLcode rc, const char* buffer) {
  if (buffer[0] != '\0') return buffer;
  return curl_easy_strerror(rc);
}

}  // namespace

double mib_tenths(std::uint64_t bytes) {
  // Scales to tenths, rounds, then scales back: 75,000,000 bytes are about 71.526 MiB, 715.26
  // tenths, so 71.5.
  return std::round(static_cast<double>(bytes) / static_cast<double>(1u << 20) * 10.0) / 10.0;
}

Json download_progress_json(double downloaded_mb, unsigned percent, double total_mb) {
  Json out = Json::object();
  out["downloaded_mb"] = downloaded_mb;
  out["percent"] = percent;
  out["total_mb"] = total_mb;
  return out;
}

std::optional<Json> DownloadProgress::add(std::uint64_t chunk_bytes) {
  downloaded_ += chunk_bytes;
  unsigned percent = 0;
  if (total_ != 0) {
    // downloaded × 100 may not fit in 64 bits for absurd lengths; clamp first.
    const std::uint64_t capped = downloaded_ > total_ ? total_ : downloaded_;
    // The division rounds down, so 1,999 of 2,000 bytes is still 99; 100 appears only when the
    // whole announced length is in.
    const unsigned __int128 scaled = static_cast<unsigned __int128>(capped) * 100u / total_;
    percent = static_cast<unsigned>(scaled > 100 ? 100 : scaled);
  }
  // The initial 255 matches no percentage, so the first chunk gives an event. With no announced
  // length the percentage stays 0 and later chunks give none.
  if (percent == last_percent_) return std::nullopt;
  last_percent_ = percent;
  return download_progress_json(mib_tenths(downloaded_), percent, mib_tenths(total_));
}

Json DownloadProgress::final_payload() const {
  const double total_mb = mib_tenths(total_);
  return download_progress_json(total_mb, 100, total_mb);
}

DownloadProtocols download_protocols(std::string_view base_url) {
  // Without a colon the whole text is taken as the scheme. The comparison ignores case, so "HTTPS"
  // is restricted to https as well.
  const std::string_view scheme = base_url.substr(0, base_url.find(':'));
  if (util::ascii_iequal(scheme, "https")) return {"https", "https"};
  return {"http,https", "http,https"};
}

std::string http_status_text(long code) {
  struct Phrase {
    long code;
    const char* text;
  };
  static constexpr Phrase kPhrases[] = {
      {100, "Continue"}, {101, "Switching Protocols"}, {102, "Processing"}, {200, "OK"}, {201, "Created"},
      {202, "Accepted"}, {203, "Non Authoritative Information"}, {204, "No Content"}, {205, "Reset Content"},
      {206, "Partial Content"}, {207, "Multi-Status"}, {208, "Already Reported"}, {226, "IM Used"},
      {300, "Multiple Choices"}, {301, "Moved Permanently"}, {302, "Found"}, {303, "See Other"},
      {304, "Not Modified"}, {305, "Use Proxy"}, {307, "Temporary Redirect"}, {308, "Permanent Redirect"},
      {400, "Bad Request"}, {401, "Unauthorized"}, {402, "Payment Required"}, {403, "Forbidden"},
      {404, "Not Found"}, {405, "Method Not Allowed"}, {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"}, {408, "Request Timeout"}, {409, "Conflict"}, {410, "Gone"},
      {411, "Length Required"}, {412, "Precondition Failed"}, {413, "Payload Too Large"}, {414, "URI Too Long"},
      {415, "Unsupported Media Type"}, {416, "Range Not Satisfiable"}, {417, "Expectation Failed"},
      {418, "I'm a teapot"}, {421, "Misdirected Request"}, {422, "Unprocessable Entity"}, {423, "Locked"},
      {424, "Failed Dependency"}, {426, "Upgrade Required"}, {428, "Precondition Required"},
      {429, "Too Many Requests"}, {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"}, {500, "Internal Server Error"}, {501, "Not Implemented"},
      {502, "Bad Gateway"}, {503, "Service Unavailable"}, {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"}, {506, "Variant Also Negotiates"}, {507, "Insufficient Storage"},
      {508, "Loop Detected"}, {510, "Not Extended"}, {511, "Network Authentication Required"},
  };
  std::string out = std::to_string(code);
  for (const auto& p : kPhrases) {
    if (p.code == code) {
      out += ' ';
      out += p.text;
      break;
    }
  }
  return out;
}

namespace {

// "30 s", or "250 ms" below whole seconds.
std::string duration_text(std::chrono::milliseconds d) {
  const auto ms = d.count();
  // Only whole seconds are shortened: 30,000 gives "30 s", while 1,500 stays "1500 ms".
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

}  // namespace

std::string stall_text(std::chrono::milliseconds limit) {
  return "download stalled: nothing received for " + duration_text(limit);
}

std::string too_slow_text(std::uint64_t min_rate, std::chrono::milliseconds window) {
  return "download too slow: less than " + std::to_string(min_rate) + " bytes/s over " + duration_text(window);
}

std::string too_large_text(std::uint64_t limit) {
  return "download too large: more than " + std::to_string(limit) + " bytes";
}

std::uint64_t body_limit(WhisperModelId id) {
  const std::uint64_t size = model_entry(id).expected_size_bytes;
  // A catalogue size of 75,000,000 allows 93,750,000 bytes.
  return size + size / 4;
}

std::expected<DownloadSlot, std::string> claim_download(DownloadRegistry& registry, std::string_view model_id) {
  const auto id = parse_model_id(model_id);
  if (!id) return std::unexpected("invalid model_id: " + std::string(model_id));
  // A second download of the same model would share the partial file: refuse it.
  if (!registry.begin(*id)) return std::unexpected("download already in progress: " + std::string(model_id));
  // The slot takes over the mark set by begin(). A moved-from slot has no registry, so end() runs
  // once however often the slot is moved.
  return DownloadSlot(registry, *id);
}

bool DownloadRegistry::begin(WhisperModelId id) {
  // Testing and marking share one lock, so of two simultaneous calls for the same model just one
  // gets true.
  std::lock_guard lock(mutex_);
  bool& running = running_[model_index(id)];
  if (running) return false;
  running = true;
  return true;
}

void DownloadRegistry::end(WhisperModelId id) {
  std::lock_guard lock(mutex_);
  running_[model_index(id)] = false;
}

std::expected<void, std::string> download_model(const DownloadRequest& request, DownloadRegistry& registry) {
  auto slot = claim_download(registry, request.model_id);
  if (!slot) return std::unexpected(std::move(slot.error()));
  return download_model(request, std::move(*slot));
}

// The slot is taken by value, so the model stays claimed up to the end on every return path, early
// errors included.
std::expected<void, std::string> download_model(const DownloadRequest& request, DownloadSlot slot) {
  const WhisperModelId id = slot.id();

  const std::string url = model_download_url(request.base_url, id);
  const auto folder = models_dir(request.data_dir);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected("create models dir: " + util::os_error_text(ec));
  const auto final_path = folder / model_file_name(id);
  auto partial_path = final_path;
  partial_path += ".partial";
  // symlink_status looks at the entry itself, so a leftover link is removed and not its target. A
  // failed unlink is ignored here; the later open reports what still stands in the way.
  if (std::filesystem::symlink_status(partial_path, ec).type() != std::filesystem::file_type::not_found && !ec)
    (void)::unlink(partial_path.c_str());

  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return std::unexpected(std::string("download request failed: cannot start the HTTP client"));
  Transfer t{request, partial_path};
  t.curl = curl.get();
  t.max_bytes = request.max_bytes != 0 ? request.max_bytes : body_limit(id);
  char error_buffer[CURL_ERROR_SIZE] = {};
  const DownloadProtocols protocols = download_protocols(request.base_url);
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols.request.c_str());
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, protocols.redirects.c_str());
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
  // Keeps libcurl from using signals for its timeouts, which would affect the whole process when
  // this runs on a pool thread.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  // libcurl calls the progress function only with this set to 0; without it neither cancelling nor
  // the stall limit would work.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  if (!request.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, request.ca_file.c_str());
  const CURLcode rc = curl_easy_perform(c);

  // Tested first, because a stopped callback also makes libcurl return an error, a general one
  // that would hide the real reason.
  if (t.failure) {  // ours: the status, the partial file, a write
    t.remove_partial();
    return std::unexpected(std::move(*t.failure));
  }
  // No body bytes came, so on_body never checked the head. If the final head did arrive, its
  // status is checked now, and an HTTP error is reported in preference to the connection's.
  if (!t.started) {
    if (rc != CURLE_OK && !t.head_done) return std::unexpected("download request failed: " + curl_text(rc, error_buffer));
    if (!t.start()) {
      t.remove_partial();
      return std::unexpected(std::move(*t.failure));
    }
  }
  const std::uint64_t got = t.progress->downloaded();
  const std::uint64_t announced = t.progress->total();
  // CURLE_PARTIAL_FILE is libcurl's own sign of a body shorter than announced; it is handled here
  // so that the message can give both counts.
  if ((rc == CURLE_OK || rc == CURLE_PARTIAL_FILE) && announced != 0 && got < announced) {
    t.remove_partial();
    return std::unexpected("download incomplete: got " + std::to_string(got) + " of " + std::to_string(announced) +
                           " bytes");
  }
  if (rc != CURLE_OK) {
    t.remove_partial();
    return std::unexpected("stream error: " + curl_text(rc, error_buffer));
  }
  if (::fsync(t.fd.get()) != 0) {
    // Saved first, since closing and unlinking in remove_partial() can change errno.
    const int err = errno;
    t.remove_partial();
    return std::unexpected("flush error: " + util::os_error_text(err));
  }
  if (const int err = t.fd.close(); err != 0) {
    t.remove_partial();
    return std::unexpected("flush error: " + util::os_error_text(err));
  }
  // A rename within one folder replaces an existing file in one step, so readers see either the
  // old model or the complete new one.
  if (::rename(partial_path.c_str(), final_path.c_str()) != 0)
    return std::unexpected("rename partial to final: " + util::os_error_text(errno));
  util::sync_folder(folder);
  // Sent only once the file has its final name. With a known length, a chunk may already have
  // reported 100, so receivers can see 100 twice.
  if (request.progress) request.progress(t.progress->final_payload());
  return {};
}

}  // namespace kavo::speech_models
