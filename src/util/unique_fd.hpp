// Sole owner of a file descriptor: closes it once, when dropped or replaced.
#pragma once

namespace kavo::util {

class unique_fd {
public:
  unique_fd() = default;
  // Takes `fd`; a negative one means none (so a failed open can be wrapped as is).
  explicit unique_fd(int fd) : fd_(fd < 0 ? -1 : fd) {}
  unique_fd(unique_fd&& other) noexcept;
  unique_fd& operator=(unique_fd&& other) noexcept;
  unique_fd(const unique_fd&) = delete;
  unique_fd& operator=(const unique_fd&) = delete;
  ~unique_fd();

  // The descriptor, still owned; -1 when none.
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

  // Gives the descriptor up without closing it; -1 when none.
  int release();
  // Closes the owned descriptor (errors ignored) and takes `fd` instead.
  void reset(int fd = -1);
  // Closes now, for writers that must know: 0, or the errno of the failed close.
  // The descriptor is gone either way.
  int close();

private:
  int fd_ = -1;
};

}  // namespace kavo::util
