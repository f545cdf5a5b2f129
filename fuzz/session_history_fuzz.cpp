// The session-history file reader over a real file: it answers the file's bytes when they
// are UTF-8, else "[]" with the file moved aside; a save it accepts reads back byte for byte.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "features/settings/session_history.hpp"
#include "fuzz/fuzz_check.hpp"
#include "util/text.hpp"

namespace fs = std::filesystem;

namespace {

const fs::path& data_dir() {
  static const fs::path dir = [] {
    auto d = fs::temp_directory_path() / ("kavo-fuzz-history-" + std::to_string(::getpid()));
    fs::create_directories(d / kavo::settings::kSessionHistoryFolder);
    return d;
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kavo::settings;
  const auto text = kavo::fuzz::as_text(data, size);
  const auto& dir = data_dir();
  fs::remove_all(dir / kSessionHistoryFolder);
  fs::create_directories(dir / kSessionHistoryFolder);
  {
    std::ofstream out(session_history_path(dir, "s"), std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  const auto read = read_session_history(dir, "s");
  if (kavo::util::is_utf8(text)) {
    KAVO_FUZZ_CHECK(read == text);
  } else {
    KAVO_FUZZ_CHECK(read == "[]");
    KAVO_FUZZ_CHECK(!fs::exists(session_history_path(dir, "s")));
  }
  if (write_session_history(dir, "t", text)) KAVO_FUZZ_CHECK(read_session_history(dir, "t") == text);
  return 0;
}
