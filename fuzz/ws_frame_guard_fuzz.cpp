// The frame-size watch of the backend connection: the verdict does not depend on how
// the server's bytes are cut into reads, and once over the limit it stays there.
#include <span>

#include "features/ws_client/ws_frame_guard.hpp"
#include "fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint64_t limit = std::uint64_t(data[0]) * 97;  // small limits reach the edge often
  const std::size_t step = std::size_t(data[1] % 16) + 1;
  const std::span<const std::uint8_t> bytes(data + 2, size - 2);

  kavo::ws_client::WsFrameGuard whole(limit);
  const bool whole_ok = whole.feed(bytes);

  kavo::ws_client::WsFrameGuard cut(limit);
  bool cut_ok = true;
  for (std::size_t at = 0; at < bytes.size(); at += step) {
    const bool ok = cut.feed(bytes.subspan(at, std::min(step, bytes.size() - at)));
    if (!cut_ok) KAVO_FUZZ_CHECK(!ok);  // sticky
    cut_ok = ok;
  }
  KAVO_FUZZ_CHECK(whole_ok == cut_ok);
  KAVO_FUZZ_CHECK(whole.over_limit() == !whole_ok);
  KAVO_FUZZ_CHECK(cut.over_limit() == !cut_ok);
  return 0;
}
