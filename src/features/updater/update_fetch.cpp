#include "features/updater/update_fetch.hpp"

#include <curl/curl.h>

#include <memory>

#include "util/text.hpp"

namespace kavo::updater {

namespace {

constexpr long kMaxRedirects = 10;

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

struct Transfer {
  const FetchOptions& options;
  CURL* curl = nullptr;
  std::string body;
  bool started = false;
  std::optional<std::uint64_t> announced;
  std::optional<std::string> failure;

  bool start() {
    started = true;
    long code = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    if (code < 200 || code > 299) {
      failure = "HTTP " + std::to_string(code);
      return false;
    }
    curl_off_t length = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length >= 0) announced = static_cast<std::uint64_t>(length);
    if (announced && *announced > options.max_bytes) {
      failure = "the response is larger than " + std::to_string(options.max_bytes) + " bytes";
      return false;
    }
    if (options.on_start) options.on_start(announced);
    return true;
  }

  bool write(const char* data, std::size_t n) {
    if (!started && !start()) return false;
    if (n > options.max_bytes - body.size()) {
      failure = "the response is larger than " + std::to_string(options.max_bytes) + " bytes";
      return false;
    }
    body.append(data, n);
    if (n != 0 && options.on_chunk) options.on_chunk(n);
    return true;
  }
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  return t->write(data, n) ? n : 0;
}

std::string curl_text(CURLcode rc, const char* buffer) { return buffer[0] != '\0' ? buffer : curl_easy_strerror(rc); }

}  // namespace

std::expected<std::string, std::string> fetch_https(const std::string& url, const FetchOptions& options) {
  const auto scheme = std::string_view(url).substr(0, url.find(':'));
  if (!util::ascii_iequal(scheme, "https") || url.find("://") == std::string::npos)
    return std::unexpected("refused " + url + ": updates are fetched over https only");
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return std::unexpected(std::string("request failed: cannot start the HTTP client"));
  Transfer t{options};
  t.curl = curl.get();
  char error_buffer[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  if (options.timeout_ms > 0) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, options.timeout_ms);
  if (!options.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options.ca_file.c_str());
  const CURLcode rc = curl_easy_perform(c);

  if (t.failure) return std::unexpected(std::move(*t.failure));
  if (!t.started) {
    if (rc != CURLE_OK) return std::unexpected("request failed: " + curl_text(rc, error_buffer));
    if (!t.start()) return std::unexpected(std::move(*t.failure));  // an empty body
  }
  if ((rc == CURLE_OK || rc == CURLE_PARTIAL_FILE) && t.announced && t.body.size() < *t.announced)
    return std::unexpected("download incomplete: got " + std::to_string(t.body.size()) + " of " +
                           std::to_string(*t.announced) + " bytes");
  if (rc != CURLE_OK) return std::unexpected("stream error: " + curl_text(rc, error_buffer));
  return std::move(t.body);
}

}  // namespace kavo::updater
