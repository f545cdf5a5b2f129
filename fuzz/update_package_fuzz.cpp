// The update package (ustar) reader: every entry it answers has a relative path with no
// "." or ".." component, and a file's bytes lie inside the archive.
#include <string_view>

#include "features/updater/package_archive.hpp"
#include "fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto archive = kavo::fuzz::as_text(data, size);
  auto entries = kavo::updater::read_package(archive);
  if (!entries) {
    KAVO_FUZZ_CHECK(entries.error().starts_with("update package: "));
    return 0;
  }
  for (const auto& e : *entries) {
    KAVO_FUZZ_CHECK(!e.path.empty() && e.path.front() != '/' && e.path.back() != '/');
    std::string_view rest = e.path;
    while (!rest.empty()) {
      const auto slash = rest.find('/');
      const auto part = rest.substr(0, slash);
      KAVO_FUZZ_CHECK(!part.empty() && part != "." && part != "..");
      if (slash == std::string_view::npos) break;
      rest.remove_prefix(slash + 1);
    }
    KAVO_FUZZ_CHECK(e.path.find('\0') == std::string::npos);
    if (e.folder) {
      KAVO_FUZZ_CHECK(e.data.empty());
    } else if (!e.data.empty()) {
      KAVO_FUZZ_CHECK(e.data.data() >= archive.data() && e.data.data() + e.data.size() <= archive.data() + archive.size());
    }
  }
  return 0;
}
