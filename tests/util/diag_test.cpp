/*
 * Redirects the process's standard error to a temporary file so that tests can compare the exact
 * bytes diag writes, including lines written by several threads at once. The table at the end
 * calls diag_value directly, without the fixture, and checks how it cuts and escapes values.
 */
#include "util/diag.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kavo::util {
namespace {

// Points fd 2 at a temp file for the fixture's lifetime.
class DiagTest : public ::testing::Test {
protected:
  void SetUp() override {
    char path[] = "/tmp/kavo-diag-XXXXXX";
    fd_ = ::mkstemp(path);
    ASSERT_GE(fd_, 0);
    path_ = path;
    // The original stderr is duplicated before dup2 replaces it; TearDown needs this copy to put
    // fd 2 back.
    saved_ = ::dup(STDERR_FILENO);
    ::dup2(fd_, STDERR_FILENO);
  }
  void TearDown() override {
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    ::close(fd_);
    ::unlink(path_.c_str());
  }
  // fd 2 and fd_ share one file offset, so the rewind also moves the place where diag writes next;
  // reading to the end brings it back there.
  std::string captured() const {
    std::string out;
    char buf[4096];
    ssize_t n;
    ::lseek(fd_, 0, SEEK_SET);
    while ((n = ::read(fd_, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    return out;
  }

  int fd_ = -1;
  int saved_ = -1;
  std::string path_;
};

TEST_F(DiagTest, WritesLineAndNewline) {
  diag("[hotkey] pressed");
  diag("");
  EXPECT_EQ(captured(), "[hotkey] pressed\n\n");
}

TEST_F(DiagTest, ConcurrentLinesStayWhole) {
  constexpr int kThreads = 8, kLines = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      const std::string line = "[t" + std::to_string(t) + "] " + std::string(300, static_cast<char>('a' + t));
      for (int i = 0; i < kLines; ++i) diag(line);
    });
  }
  for (auto& t : threads) t.join();
  std::istringstream in(captured());
  std::string line;
  int count = 0;
  while (std::getline(in, line)) {
    ++count;
    // The tag "[t0] " takes 5 characters and the letters 300. This holds while thread numbers have
    // one digit, so at most ten threads.
    ASSERT_EQ(line.size(), 305u) << line;
    const char c = line.back();
    ASSERT_EQ(line, "[t" + std::to_string(c - 'a') + "] " + std::string(300, c));
  }
  EXPECT_EQ(count, kThreads * kLines);
}

TEST(DiagValue, LongOrControlValuesAreCutAndEscaped) {
  const std::string at_limit(kDiagValueMax, 'a');
  const std::string mib(1 << 20, 'x');
  // A two-byte character straddling the limit is left out whole.
  const std::string straddle = std::string(kDiagValueMax - 1, 'b') + "\xC3\xA9" + "tail";
  struct Case {
    std::string name;
    std::string value;
    std::string quoted;
  };
  // One byte over the limit is reported as 201, so kDiagValueMax is 200 here. The count is that of
  // the whole value: straddle has 199 + 2 + 4 = 205 bytes.
  const std::vector<Case> cases = {
      {"short", "s1", "s1"},
      {"empty", "", ""},
      {"at the limit", at_limit, at_limit},
      {"one over", at_limit + "z", at_limit + "... (201 bytes)"},
      {"1 MiB", mib, std::string(kDiagValueMax, 'x') + "... (1048576 bytes)"},
      {"character at the cut", straddle, std::string(kDiagValueMax - 1, 'b') + "... (" +
                                             std::to_string(straddle.size()) + " bytes)"},
      {"controls", "a\nb\r\tc\x01\x7f", "a\\nb\\r\\tc\\x01\\x7f"},
      {"UTF-8 kept", "caf\xC3\xA9", "caf\xC3\xA9"},
  };
  for (const auto& c : cases) EXPECT_EQ(diag_value(c.value), c.quoted) << c.name;
}

}  // namespace
}  // namespace kavo::util
