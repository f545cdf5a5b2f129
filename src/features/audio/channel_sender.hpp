// The sending end a stream's callbacks own: shared by every copy of a callback, it
// closes the channel when the last copy goes (the stream was dropped or released its
// callbacks), so the receiver sees the end after what is queued.
#pragma once

#include <memory>
#include <utility>

#include "runtime/channel.hpp"

namespace kavo::audio {

template <class T>
class ChannelSender {
public:
  explicit ChannelSender(runtime::Channel<T> channel) : core_(std::make_shared<Core>(std::move(channel))) {}

  // Never waits (audio thread); false when the channel is full or closed.
  bool try_send(T value) const { return core_->channel.try_send(std::move(value)); }

private:
  struct Core {
    explicit Core(runtime::Channel<T> c) : channel(std::move(c)) {}
    ~Core() { channel.close(); }
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;
    runtime::Channel<T> channel;
  };
  std::shared_ptr<Core> core_;
};

}  // namespace kavo::audio
