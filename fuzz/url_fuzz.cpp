// The URL parser: a parsed URL serialises to a text that parses to the same text again,
// and normalising is the same as parse + serialise.
#include "fuzz/fuzz_check.hpp"
#include "util/url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = kavo::fuzz::as_text(data, size);
  auto url = kavo::util::parse_url(text);
  auto normal = kavo::util::normalize_url(text);
  KAVO_FUZZ_CHECK(url.has_value() == normal.has_value());
  if (!url) return 0;
  const std::string once = kavo::util::serialize_url(*url);
  KAVO_FUZZ_CHECK(*normal == once);
  auto again = kavo::util::parse_url(once);
  KAVO_FUZZ_CHECK(again.has_value());
  KAVO_FUZZ_CHECK(kavo::util::serialize_url(*again) == once);
  return 0;
}
