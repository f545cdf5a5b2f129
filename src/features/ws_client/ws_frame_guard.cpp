#include "features/ws_client/ws_frame_guard.hpp"

#include <algorithm>

namespace kavo::ws_client {

// 2 bytes, then 2 or 8 bytes of extended length, then 4 bytes of mask when masked.
std::size_t WsFrameGuard::header_size() const {
  if (header_len_ < 2) return 2;
  const std::uint8_t len7 = header_[1] & 0x7F;
  const std::size_t ext = len7 == 126 ? 2 : len7 == 127 ? 8 : 0;
  return 2 + ext + ((header_[1] & 0x80) ? 4 : 0);
}

bool WsFrameGuard::feed(std::span<const std::uint8_t> bytes) {
  std::size_t i = 0;
  while (i < bytes.size() && !over_) {
    const std::uint8_t c = bytes[i];
    switch (phase_) {
      case Phase::Head: {
        ++i;
        const bool cr_step = (head_match_ == 0 || head_match_ == 2) && c == '\r';
        const bool lf_step = (head_match_ == 1 || head_match_ == 3) && c == '\n';
        head_match_ = cr_step || lf_step ? head_match_ + 1 : (c == '\r' ? 1 : 0);
        if (head_match_ == 4) phase_ = Phase::Header;
        break;
      }
      case Phase::Header: {
        header_[header_len_++] = c;
        ++i;
        if (header_len_ < header_size()) break;
        const std::uint8_t len7 = header_[1] & 0x7F;
        std::uint64_t len = len7;
        if (len7 >= 126) {
          const std::size_t n = len7 == 126 ? 2 : 8;
          len = 0;
          for (std::size_t k = 0; k < n; ++k) len = (len << 8) | header_[2 + k];
        }
        header_len_ = 0;
        if (len > max_) {
          over_ = true;
          break;
        }
        payload_left_ = len;
        if (len > 0) phase_ = Phase::Payload;
        break;
      }
      case Phase::Payload: {
        const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(payload_left_, bytes.size() - i));
        i += take;
        payload_left_ -= take;
        if (payload_left_ == 0) phase_ = Phase::Header;
        break;
      }
    }
  }
  return !over_;
}

}  // namespace kavo::ws_client
