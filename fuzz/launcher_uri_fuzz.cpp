// The launcher address check: an accepted address is one of the launcher forms, holds no
// white space or control character, and reads as a URL that serialises to itself.
#include "features/games/game_launch.hpp"
#include "fuzz/fuzz_check.hpp"
#include "util/url.hpp"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = kavo::fuzz::as_text(data, size);
  if (!kavo::games::is_launcher_uri(text)) return 0;
  KAVO_FUZZ_CHECK(std::ranges::none_of(text, [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7F || u >= 0x80;
  }));
  const bool steam = text.starts_with("steam://rungameid/") || text.starts_with("steam://run/");
  KAVO_FUZZ_CHECK(steam || text.starts_with("com.epicgames.launcher://apps/"));
  KAVO_FUZZ_CHECK(text.find("..") == std::string_view::npos || !steam);
  auto url = kavo::util::parse_url(text);
  KAVO_FUZZ_CHECK(url.has_value());
  KAVO_FUZZ_CHECK(kavo::util::serialize_url(*url) == text);
  KAVO_FUZZ_CHECK(!url->fragment);
  return 0;
}
