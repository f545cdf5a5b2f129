#include "util/unique_fd.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <type_traits>
#include <unistd.h>
#include <utility>

namespace kavo::util {
namespace {

bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// Both ends of a new pipe.
std::pair<int, int> new_pipe() {
  int fds[2] = {-1, -1};
  EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  return {fds[0], fds[1]};
}

static_assert(!std::is_copy_constructible_v<unique_fd> && !std::is_copy_assignable_v<unique_fd>);
static_assert(std::is_nothrow_move_constructible_v<unique_fd> && std::is_nothrow_move_assignable_v<unique_fd>);

TEST(UniqueFd, ClosesWhenDropped) {
  const auto [r, w] = new_pipe();
  {
    const unique_fd a(r);
    const unique_fd b(w);
    EXPECT_EQ(a.get(), r);
    EXPECT_TRUE(a);
    EXPECT_TRUE(is_open(r));
  }
  EXPECT_FALSE(is_open(r));
  EXPECT_FALSE(is_open(w));
}

TEST(UniqueFd, NegativeIsNone) {
  const unique_fd none(-5);
  EXPECT_FALSE(none);
  EXPECT_EQ(none.get(), -1);
  EXPECT_FALSE(unique_fd());
}

TEST(UniqueFd, MoveHandsOverAndTheSourceClosesNothing) {
  const auto [r, w] = new_pipe();
  unique_fd write_end(w);
  unique_fd b;
  {
    unique_fd a(r);
    b = std::move(a);
    EXPECT_FALSE(a);  // a moved-from owner holds nothing
  }
  EXPECT_TRUE(is_open(r));
  EXPECT_EQ(b.get(), r);
  unique_fd c(std::move(b));
  EXPECT_EQ(c.get(), r);
  EXPECT_FALSE(b);
  // Assigning over an owner closes what it held.
  c = std::move(write_end);
  EXPECT_FALSE(is_open(r));
  EXPECT_EQ(c.get(), w);
  // Moving an owner onto itself keeps the descriptor.
  unique_fd& same = c;
  c = std::move(same);
  EXPECT_TRUE(is_open(w));
}

TEST(UniqueFd, ReleaseGivesUpWithoutClosing) {
  const auto [r, w] = new_pipe();
  int released = -1;
  {
    unique_fd a(r);
    released = a.release();
    EXPECT_FALSE(a);
    EXPECT_EQ(a.release(), -1);
  }
  EXPECT_EQ(released, r);
  EXPECT_TRUE(is_open(r));
  ::close(r);
  ::close(w);
}

TEST(UniqueFd, ResetClosesTheOldOneOnce) {
  const auto [r, w] = new_pipe();
  unique_fd a(r);
  a.reset(w);
  EXPECT_FALSE(is_open(r));
  EXPECT_EQ(a.get(), w);
  a.reset(w);  // the same descriptor again: kept, not closed
  EXPECT_TRUE(is_open(w));
  a.reset();
  EXPECT_FALSE(is_open(w));
  EXPECT_FALSE(a);
}

TEST(UniqueFd, CloseReportsTheOutcome) {
  const auto [r, w] = new_pipe();
  unique_fd a(r);
  EXPECT_EQ(a.close(), 0);
  EXPECT_FALSE(is_open(r));
  EXPECT_FALSE(a);
  EXPECT_EQ(a.close(), 0);  // nothing left to close
  ::close(w);
  // A number that is no descriptor (w was just closed): its errno, and nothing is owned after.
  unique_fd stale(w);
  EXPECT_EQ(stale.close(), EBADF);
  EXPECT_FALSE(stale);
}

}  // namespace
}  // namespace kavo::util
