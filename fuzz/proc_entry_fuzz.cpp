// The readers of a process's /proc files: its stat line, command line and environment.
// Any bytes give an answer made of the input's own pieces.
#include <string>

#include "fuzz/fuzz_check.hpp"
#include "platform/posix/proc_lister.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kavo::platform::posix;
  const auto text = kavo::fuzz::as_text(data, size);
  (void)stat_start_ticks(text);
  const auto env = wine_environment(text);
  for (const auto* v : {&env.wineprefix, &env.steam_compat_data_path, &env.home})
    if (*v) KAVO_FUZZ_CHECK(text.find(**v) != std::string_view::npos);
  if (auto windows = wine_windows_path("/usr/bin/wine64-preloader", text)) {
    KAVO_FUZZ_CHECK(text.starts_with(*windows));
    // Drive Z: maps without a prefix; other drives need one, and none is given here.
    const auto host = wine_host_path(*windows, WineEnvironment{});
    KAVO_FUZZ_CHECK(!host || ((*windows)[0] == 'z' || (*windows)[0] == 'Z'));
    if (host) KAVO_FUZZ_CHECK(host->size() + 2 == windows->size() && host->front() == '/');
  }
  const std::string name = whole_name("abcdefghijklmno", text);
  KAVO_FUZZ_CHECK(name == "abcdefghijklmno" || text.find(name) != std::string_view::npos);
  return 0;
}
