/*
 * Keeps one owner per descriptor by leaving -1 in whatever gives it up; reset drops close errors,
 * while close returns them.
 */
#include "util/unique_fd.hpp"

#include <cerrno>
#include <unistd.h>
#include <utility>

namespace kavo::util {

unique_fd::unique_fd(unique_fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

unique_fd& unique_fd::operator=(unique_fd&& other) noexcept {
  if (this != &other) reset(std::exchange(other.fd_, -1));
  return *this;
}

unique_fd::~unique_fd() { reset(); }

int unique_fd::release() { return std::exchange(fd_, -1); }

void unique_fd::reset(int fd) {
  // The new value is stored first; when it equals the old one, the descriptor stays open.
  const int old = std::exchange(fd_, fd < 0 ? -1 : fd);
  // Linux frees the descriptor even when close fails: never retry.
  if (old >= 0 && old != fd_) (void)::close(old);
}

int unique_fd::close() {
  const int fd = release();
  if (fd < 0) return 0;
  return ::close(fd) == 0 ? 0 : errno;
}

}  // namespace kavo::util
