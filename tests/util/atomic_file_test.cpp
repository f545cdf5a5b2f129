#include "util/atomic_file.hpp"

#include "util/json.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.hpp"

namespace kavo::util {
namespace {

namespace fs = std::filesystem;

class AtomicFileTest : public ::testing::Test {
protected:
  // Names in a folder, sorted.
  static std::vector<std::string> names(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  kavo::test::TempDir tmp_;
  const fs::path dir_ = tmp_.path();
};

TEST_F(AtomicFileTest, CreatesParentsAndReplacesContent) {
  const fs::path file = dir_ / "a" / "b" / "settings.json";
  ASSERT_TRUE(save_atomic(file, "first").has_value());
  EXPECT_EQ(read_file(file).value(), "first");
  ASSERT_TRUE(save_atomic(file, "second, longer").has_value());
  EXPECT_EQ(read_file(file).value(), "second, longer");
  ASSERT_TRUE(save_atomic(file, "").has_value());
  EXPECT_EQ(read_file(file).value(), "");
  EXPECT_EQ(names(file.parent_path()), std::vector<std::string>{"settings.json"});
}

TEST_F(AtomicFileTest, KeepsBinaryBytes) {
  const std::string bytes("\0\xFF\n\r\0x", 6);
  ASSERT_TRUE(save_atomic(dir_ / "blob", bytes).has_value());
  EXPECT_EQ(read_file(dir_ / "blob").value(), bytes);
}

TEST_F(AtomicFileTest, FailureLeavesTargetAndNoTemp) {
  // The target is a folder: the rename fails, the folder and its content stay.
  const fs::path target = dir_ / "store.json";
  fs::create_directory(target);
  ASSERT_TRUE(save_atomic(target / "inner", "keep").has_value());
  auto r = save_atomic(target, "new");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "Is a directory (os error 21)");
  EXPECT_TRUE(fs::is_directory(target));
  EXPECT_EQ(read_file(target / "inner").value(), "keep");
  EXPECT_EQ(names(dir_), std::vector<std::string>{"store.json"});
}

TEST_F(AtomicFileTest, ReplacedFileKeepsItsModeAndNewFilesGetTheAskedOne) {
  using fs::perms;
  struct Case {
    const char* name;
    std::optional<perms> existing;  // mode of the file before the save
    perms asked;
    perms expected;
  };
  const perms owner_only = perms::owner_read | perms::owner_write;
  const Case cases[] = {
      {"new, default", std::nullopt, perms(0666), perms(0644)},
      {"new, owner only", std::nullopt, owner_only, owner_only},
      {"private file stays private", owner_only, perms(0666), owner_only},
      {"group-readable file stays so", perms(0640), owner_only, perms(0640)},
  };
  const mode_t saved_umask = ::umask(022);
  int n = 0;
  for (const auto& c : cases) {
    const fs::path file = dir_ / ("mode" + std::to_string(n++));
    if (c.existing) {
      ASSERT_TRUE(save_atomic(file, "old").has_value());
      fs::permissions(file, *c.existing);
    }
    ASSERT_TRUE(save_atomic(file, "new", c.asked).has_value()) << c.name;
    EXPECT_EQ(fs::status(file).permissions(), c.expected) << c.name;
    EXPECT_EQ(read_file(file).value(), "new") << c.name;
  }
  ::umask(saved_umask);
}

TEST_F(AtomicFileTest, ParentThatIsAFileFails) {
  ASSERT_TRUE(save_atomic(dir_ / "plain", "x").has_value());
  auto r = save_atomic(dir_ / "plain" / "child.json", "y");
  ASSERT_FALSE(r.has_value());
  EXPECT_FALSE(r.error().empty());
  EXPECT_EQ(read_file(dir_ / "plain").value(), "x");
}

TEST_F(AtomicFileTest, ReadFileErrors) {
  EXPECT_EQ(read_file(dir_ / "missing.json").error(), "not_found");
  EXPECT_EQ(read_file(dir_ / "no" / "such" / "folder.json").error(), "not_found");
  EXPECT_EQ(read_file(dir_).error(), "Is a directory (os error 21)");
}

TEST_F(AtomicFileTest, PathMutexIsOnePerFile) {
  const fs::path file = dir_ / "x.json";
  EXPECT_EQ(&path_mutex(file), &path_mutex(dir_ / "sub" / ".." / "." / "x.json"));
  EXPECT_NE(&path_mutex(file), &path_mutex(dir_ / "y.json"));
  fs::create_directory(dir_ / "real");
  fs::create_directory_symlink(dir_ / "real", dir_ / "link");
  EXPECT_EQ(&path_mutex(dir_ / "real" / "z.json"), &path_mutex(dir_ / "link" / "z.json"));
  const fs::path cwd = fs::current_path();
  fs::current_path(dir_);
  EXPECT_EQ(&path_mutex("x.json"), &path_mutex(file));
  fs::current_path(cwd);
}

TEST_F(AtomicFileTest, ConcurrentLoadModifySaveUnderPathMutexLosesNothing) {
  const fs::path file = dir_ / "counter.json";
  ASSERT_TRUE(save_atomic(file, R"({"count": 0})").has_value());
  constexpr int kThreads = 8;
  constexpr int kRounds = 10;  // each save fsyncs; enough to interleave
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        std::lock_guard lock(path_mutex(file));
        auto doc = parse_strict(read_file(file).value()).value();
        doc["count"] = read_u64(doc["count"]).value() + 1;
        ASSERT_TRUE(save_atomic(file, write_pretty(doc)).has_value());
      }
    });
  }
  for (auto& t : threads) t.join();
  auto doc = parse_strict(read_file(file).value());
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ(read_u64((*doc)["count"]).value(), static_cast<std::uint64_t>(kThreads * kRounds));
  EXPECT_EQ(names(dir_), std::vector<std::string>{"counter.json"});
}

TEST_F(AtomicFileTest, ConcurrentSavesAlwaysLeaveOneWholeVersion) {
  // Without a lock every reader still sees one complete version, never a mix.
  const fs::path file = dir_ / "whole.json";
  const std::string a(100000, 'a'), b(100000, 'b');
  ASSERT_TRUE(save_atomic(file, a).has_value());
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) ASSERT_TRUE(save_atomic(file, t % 2 ? a : b).has_value());
    });
  }
  for (int i = 0; i < 100; ++i) {
    const std::string got = read_file(file).value();
    ASSERT_TRUE(got == a || got == b);
  }
  for (auto& w : writers) w.join();
  EXPECT_EQ(names(dir_), std::vector<std::string>{"whole.json"});
}

}  // namespace
}  // namespace kavo::util
