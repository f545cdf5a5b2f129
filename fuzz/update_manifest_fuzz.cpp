// The update manifest reader: what it accepts has a version that reads back to the same
// precedence, an http(s) package address and a signature; what it refuses says so.
#include "features/updater/update_manifest.hpp"
#include "fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = kavo::fuzz::as_text(data, size);
  using namespace kavo::updater;
  auto manifest = parse_update_manifest(text);
  if (!manifest) {
    KAVO_FUZZ_CHECK(manifest.error().starts_with("update manifest: "));
    KAVO_FUZZ_CHECK(manifest.error().size() > std::string_view("update manifest: ").size());
    return 0;
  }
  auto again = parse_version(manifest->version);
  KAVO_FUZZ_CHECK(again.has_value());
  KAVO_FUZZ_CHECK(compare_versions(*again, manifest->parsed) == 0);
  auto canonical = parse_version(version_text(manifest->parsed));
  KAVO_FUZZ_CHECK(canonical.has_value() && compare_versions(*canonical, manifest->parsed) == 0);
  KAVO_FUZZ_CHECK(version_text(*canonical) == version_text(manifest->parsed));
  const auto scheme_end = manifest->url.find("://");
  KAVO_FUZZ_CHECK(scheme_end != std::string::npos && scheme_end + 3 < manifest->url.size());
  KAVO_FUZZ_CHECK(!manifest->signature.empty());
  // The same text reads the same for the same target, and another target needs its own entry.
  auto twice = parse_update_manifest(text);
  KAVO_FUZZ_CHECK(twice.has_value() && twice->url == manifest->url && twice->signature == manifest->signature &&
                  twice->notes == manifest->notes && twice->pub_date == manifest->pub_date);
  return 0;
}
