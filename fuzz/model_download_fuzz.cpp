// The model download's reading of a server's answer: the input is the whole response
// (status line, header lines, body) a loopback server sends for the model file before
// it closes the connection. Every Location header is pointed back at that server, so
// redirects are followed without leaving the machine.
// The download must end with the model stored (no longer than the body limit) or with
// a non-empty error, and never leave an unfinished file behind.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "features/speech_models/model_download.hpp"
#include "fuzz/fuzz_check.hpp"
#include "fuzz/loopback_responder.hpp"
#include "util/text.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kavo::speech_models;

constexpr std::uint64_t kMaxBytes = 64 * 1024;

// `text` with each line naming a Location (and the folded lines after it) replaced by
// one that points at a path of the same server.
std::string local_redirects(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool in_location = false;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    const std::string_view line = text.substr(0, nl == std::string_view::npos ? text.size() : nl + 1);
    text.remove_prefix(line.size());
    const bool folded = !line.empty() && (line[0] == ' ' || line[0] == '\t');
    if (kavo::util::ascii_lower(line).find("location") != std::string::npos) {
      out += "Location: /again\r\n";
      in_location = true;
    } else if (!(in_location && folded)) {
      out += line;
      in_location = false;
    }
  }
  return out;
}

struct Harness {
  kavo::fuzz::LoopbackResponder server;
  fs::path data;
  DownloadRegistry registry;

  Harness() {
    // A proxy from the environment would take the requests off the machine.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
      ::unsetenv(name);
    std::string tmpl = (fs::temp_directory_path() / "kavo-fuzz-download-XXXXXX").string();
    KAVO_FUZZ_CHECK(::mkdtemp(tmpl.data()) != nullptr);
    data = tmpl;
  }
  ~Harness() {
    std::error_code ec;
    fs::remove_all(data, ec);
  }
};

Harness& harness() {
  static Harness h;
  return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  Harness& h = harness();
  h.server.respond(local_redirects(kavo::fuzz::as_text(bytes, size)));
  DownloadRequest request;
  request.model_id = "tiny";
  request.base_url = h.server.base();
  request.data_dir = h.data;
  request.max_bytes = kMaxBytes;
  request.timings.stall_limit = std::chrono::seconds(3);
  const auto done = download_model(request, h.registry);
  const fs::path file = h.data / "models" / "ggml-tiny.bin";
  std::error_code ec;
  KAVO_FUZZ_CHECK(!fs::exists(fs::path(file.string() + ".partial"), ec));
  if (done) {
    KAVO_FUZZ_CHECK(fs::file_size(file, ec) <= kMaxBytes);
  } else {
    KAVO_FUZZ_CHECK(!done.error().empty());
  }
  fs::remove(file, ec);
  return 0;
}
