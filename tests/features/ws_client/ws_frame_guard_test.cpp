/*
 * Feeds hand-built server streams, an HTTP response head followed by WebSocket frames, to the
 * frame guard and checks when it reports a frame over its limit. Small builders make headers,
 * whole frames and heads, and join puts them in sequence. The same streams are then cut at
 * different places, since the guard must reach one verdict however the reads arrive.
 */
#include "features/ws_client/ws_frame_guard.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavo::ws_client {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A server frame header (unmasked unless `mask`) for a payload of `len` bytes.
Bytes header(std::uint64_t len, bool mask = false) {
  // 0x82 is a final frame with the binary opcode.
  Bytes h{0x82};
  const std::uint8_t m = mask ? 0x80 : 0;
  // The length takes the shortest form: 125 fits in the second byte, 300 becomes 126 followed by
  // 0x01 0x2C, and 70000 becomes 127 followed by eight bytes, high byte first.
  if (len < 126) {
    h.push_back(m | static_cast<std::uint8_t>(len));
  } else if (len <= 0xFFFF) {
    h.push_back(m | 126);
    h.push_back(static_cast<std::uint8_t>(len >> 8));
    h.push_back(static_cast<std::uint8_t>(len));
  } else {
    h.push_back(m | 127);
    for (int shift = 56; shift >= 0; shift -= 8) h.push_back(static_cast<std::uint8_t>(len >> shift));
  }
  // Four key bytes follow the length of a masked frame; a guard that did not skip them would look
  // for the next header in the wrong place.
  if (mask) h.insert(h.end(), {1, 2, 3, 4});
  return h;
}

Bytes frame(std::uint64_t len, bool mask = false) {
  Bytes f = header(len, mask);
  f.resize(f.size() + len, 0x0D);  // payload bytes that look like the end of a head
  return f;
}

Bytes head() {
  const std::string h = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n\r\n";
  return {h.begin(), h.end()};
}

Bytes join(std::vector<Bytes> parts) {
  Bytes out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

struct Case {
  std::string name;
  Bytes stream;
  bool ok;
};

// Every case is fed whole, byte by byte and in two pieces at every cut.
TEST(WsFrameGuard, FlagsTheFirstFrameOverTheLimitWhereverTheReadsSplitTheStream) {
  constexpr std::uint64_t kLimit = 300;
  // Headers without payload, as for 70000, show that the announced length is enough for a refusal.
  // The stream whose head does not end passes despite its 0x82, 127, 0xFF, because frames begin
  // after the blank line.
  const std::vector<Case> cases = {
      {"small frames", join({head(), frame(0), frame(5), frame(125), frame(126)}), true},
      {"exactly the limit (16-bit length)", join({head(), frame(300)}), true},
      {"one over the limit", join({head(), frame(301)}), false},
      {"64-bit length over the limit", join({head(), header(1ull << 40)}), false},
      {"masked frame at the limit", join({head(), frame(300, true), frame(1)}), true},
      {"over after several good frames", join({head(), frame(200), frame(10), header(70000)}), false},
      {"header split before its length", join({head(), Bytes{0x82}}), true},
      {"head with a bare CR before its end", join({Bytes{'H', '\r', 'x', '\r', '\n', '\r', '\n'}, frame(301)}), false},
      {"head never ends", Bytes{'H', 'T', '\r', '\n', 0x82, 127, 0xFF}, true},
  };
  for (const auto& c : cases) {
    WsFrameGuard whole(kLimit);
    EXPECT_EQ(whole.feed(c.stream), c.ok) << c.name;
    EXPECT_EQ(whole.over_limit(), !c.ok) << c.name;

    WsFrameGuard bytewise(kLimit);
    for (const auto b : c.stream) bytewise.feed(std::span(&b, 1));
    EXPECT_EQ(bytewise.over_limit(), !c.ok) << c.name << " byte by byte";

    // Cuts at 0 and at the full size make one of the two pieces empty, which must change nothing.
    for (std::size_t cut = 0; cut <= c.stream.size(); ++cut) {
      WsFrameGuard split(kLimit);
      split.feed(std::span(c.stream).first(cut));
      split.feed(std::span(c.stream).subspan(cut));
      ASSERT_EQ(split.over_limit(), !c.ok) << c.name << " cut at " << cut;
    }
  }
}

TEST(WsFrameGuard, StaysOverOnceOver) {
  WsFrameGuard guard(10);
  ASSERT_FALSE(guard.feed(join({head(), frame(11)})));
  // A frame of one byte would fit the limit of 10, but the guard does not recover.
  EXPECT_FALSE(guard.feed(frame(1)));
  EXPECT_TRUE(guard.over_limit());
}

}  // namespace
}  // namespace kavo::ws_client
