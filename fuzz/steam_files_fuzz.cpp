// The Steam library and manifest readers: any text gives an answer, and what a manifest
// yields is what its fields say.
#include <string>

#include "features/games/steam_library.hpp"
#include "fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kavo::games;
  const auto text = kavo::fuzz::as_text(data, size);
  for (const auto& path : vdf_library_paths(text)) KAVO_FUZZ_CHECK(path.size() <= size);
  const auto pairs = vdf_pairs(text);
  for (const auto& [k, v] : pairs) KAVO_FUZZ_CHECK(k.size() + v.size() <= size);
  if (auto manifest = parse_app_manifest(text)) {
    KAVO_FUZZ_CHECK(manifest->name.size() + manifest->installdir.size() <= size);
    KAVO_FUZZ_CHECK(parse_app_id(std::to_string(manifest->app_id)) == manifest->app_id);
  }
  if (auto id = parse_app_id(text)) KAVO_FUZZ_CHECK(parse_app_id(std::to_string(*id)) == id);
  return 0;
}
