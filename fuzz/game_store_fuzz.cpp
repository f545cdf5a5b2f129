// The reader of the game-detection store: an accepted file serialises to a text that reads
// back to the same store, and serialising that gives the same bytes.
#include "features/games/game_detection_store.hpp"
#include "fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kavo::games;
  auto store = parse_game_detection_store(kavo::fuzz::as_text(data, size));
  if (!store) {
    KAVO_FUZZ_CHECK(!store.error().empty());
    return 0;
  }
  const auto written = serialize_game_detection_store(*store);
  auto again = parse_game_detection_store(written);
  KAVO_FUZZ_CHECK(again.has_value());
  KAVO_FUZZ_CHECK(serialize_game_detection_store(*again) == written);
  return 0;
}
