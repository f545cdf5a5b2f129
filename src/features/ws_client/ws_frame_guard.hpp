// The frame size limit of the backend connection. The WebSocket library caps whole
// messages only, so the bytes the server sends are watched on their way in: the HTTP
// response head is skipped, then every frame header is read and its payload skipped.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kavo::ws_client {

class WsFrameGuard {
public:
  explicit WsFrameGuard(std::uint64_t max_frame_payload) : max_(max_frame_payload) {}

  // The next bytes from the server, in order. False from the first frame whose payload is
  // over the limit on (sticky).
  bool feed(std::span<const std::uint8_t> bytes);
  bool over_limit() const { return over_; }

private:
  enum class Phase { Head, Header, Payload };
  std::size_t header_size() const;

  std::uint64_t max_;
  Phase phase_ = Phase::Head;
  int head_match_ = 0;  // how much of "\r\n\r\n" was seen last
  std::array<std::uint8_t, 14> header_{};
  std::size_t header_len_ = 0;
  std::uint64_t payload_left_ = 0;
  bool over_ = false;
};

}  // namespace kavo::ws_client
