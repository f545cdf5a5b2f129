// The deep-link forwarder: whatever the payload, each link it passes on is already in
// normal form, and it never passes on more links than the payload holds.
#include "app/deep_links.hpp"
#include "fuzz/fuzz_check.hpp"
#include "platform/fake/fake_app.hpp"
#include "util/json.hpp"
#include "util/url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static kavo::platform::fake::FakeApp app;  // reused: one app per process is enough
  app.clear_events();
  const std::string text(kavo::fuzz::as_text(data, size));
  kavo::app::forward_deep_links(app, kavo::util::Json(text));
  const auto events = app.events();
  auto parsed = kavo::util::parse_strict(text);
  if (!parsed || !parsed->is_array()) {
    KAVO_FUZZ_CHECK(events.empty());
    return 0;
  }
  KAVO_FUZZ_CHECK(events.size() <= parsed->size());
  for (const auto& e : events) {
    KAVO_FUZZ_CHECK(e.event == kavo::app::kDeepLinkEvent);
    KAVO_FUZZ_CHECK(e.payload.is_string());
    const auto link = e.payload.get<std::string>();
    auto normal = kavo::util::normalize_url(link);
    KAVO_FUZZ_CHECK(normal.has_value() && *normal == link);
  }
  return 0;
}
