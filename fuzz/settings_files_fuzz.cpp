// The readers of local_config.json and stt_config.json: what they accept is written back
// by their own writers and reads back the same; what they refuse is simply refused.
#include "features/settings/local_settings.hpp"
#include "features/settings/stt_config.hpp"
#include "fuzz/fuzz_check.hpp"
#include "util/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = kavo::fuzz::as_text(data, size);
  using namespace kavo::settings;
  if (auto local = parse_local_settings(text)) {
    const auto written = kavo::util::write_pretty(local_settings_json(*local));
    auto again = parse_local_settings(written);
    KAVO_FUZZ_CHECK(again.has_value() && *again == *local);
  }
  if (auto stt = parse_stt_config(text)) {
    const auto written = kavo::util::write_pretty(stt_config_json(*stt));
    auto again = parse_stt_config(written);
    KAVO_FUZZ_CHECK(again.has_value() && *again == *stt);
  }
  return 0;
}
