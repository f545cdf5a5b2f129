// The strict JSON reader, in both key modes: what it accepts writes back to a text it
// reads as the same value, and a refusal names a place.
#include "fuzz/fuzz_check.hpp"
#include "util/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = kavo::fuzz::as_text(data, size);
  using kavo::util::DuplicateKeys;
  for (auto mode : {DuplicateKeys::Refuse, DuplicateKeys::LastWins}) {
    auto value = kavo::util::parse_strict(text, mode);
    if (!value) {
      KAVO_FUZZ_CHECK(value.error().find(" at line ") != std::string::npos);
      continue;
    }
    const std::string compact = kavo::util::write_compact(*value);
    auto again = kavo::util::parse_strict(compact, DuplicateKeys::Refuse);
    KAVO_FUZZ_CHECK(again.has_value());
    KAVO_FUZZ_CHECK(*again == *value);
    KAVO_FUZZ_CHECK(kavo::util::write_compact(*again) == compact);
    auto pretty = kavo::util::parse_strict(kavo::util::write_pretty(*value));
    KAVO_FUZZ_CHECK(pretty.has_value() && *pretty == *value);
  }
  // What the refusing mode accepts, the other one accepts as the same value.
  auto strict = kavo::util::parse_strict(text, DuplicateKeys::Refuse);
  if (strict) {
    auto lenient = kavo::util::parse_strict(text, DuplicateKeys::LastWins);
    KAVO_FUZZ_CHECK(lenient.has_value() && *lenient == *strict);
  }
  return 0;
}
