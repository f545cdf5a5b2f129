// The reader of model_config.json: an accepted file is written back in the file's exact
// form and reads back the same.
#include "features/speech_models/model_config.hpp"
#include "fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kavo::speech_models;
  auto cfg = parse_model_config(kavo::fuzz::as_text(data, size));
  if (!cfg) return 0;
  const auto written = model_config_text(*cfg);
  auto again = parse_model_config(written);
  KAVO_FUZZ_CHECK(again.has_value() && *again == *cfg);
  KAVO_FUZZ_CHECK(model_config_text(*again) == written);
  return 0;
}
