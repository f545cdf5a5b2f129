// Installing package entries into a temp install folder: what may stand in the way,
// and a failure half-way through.
#include "features/updater/package_installer.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <string>

#include "features/updater/package_archive.hpp"
#include "support/temp_dir.hpp"
#include "update_fixtures.hpp"

namespace kavo::updater {
namespace {

namespace fs = std::filesystem;
using kavo::test::read_bytes;
using kavo::test::TempDir;
using kavo::test::write_bytes;
using test::make_tar;

// Every entry under `root` (links not followed) with its bytes or link target.
std::map<std::string, std::string> listing(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const auto rel = fs::relative(e.path(), root).string();
    // The link test has to come first, because is_directory follows links and would report a link
    // to a folder as a folder.
    if (e.is_symlink())
      out[rel] = "-> " + fs::read_symlink(e.path()).string();
    else if (e.is_directory())
      out[rel + "/"] = "";
    else
      out[rel] = read_bytes(e.path());
  }
  return out;
}

// Gives each test an install folder with existing content, next to a folder outside it that no
// install may touch. The paths are built from dir, so dir has to stay the first member.
class Installer : public ::testing::Test {
protected:
  TempDir dir;
  fs::path install = dir.path() / "bin";
  fs::path outside = dir.path() / "elsewhere";

  void SetUp() override {
    write_bytes(install / "kavomate", "#!old program");
    // No package in these tests names this file or assets/old.txt, so they show that an install
    // leaves other files alone.
    write_bytes(install / "neighbour", "not ours");
    write_bytes(install / "assets" / "old.txt", "old asset");
    write_bytes(outside / "theirs.txt", "theirs");
  }

  // Goes through the real archive reader, so an error may come from reading or from installing;
  // the tests tell them apart by the text.
  std::expected<void, std::string> install_tar(const std::vector<test::TarEntry>& tar_entries) {
    // Kept in a member because the entries refer to these bytes. The next call replaces them, so
    // entries from an earlier call must not be used after it.
    archive = make_tar(tar_entries);
    auto entries = read_package(archive);
    if (!entries) return std::unexpected(entries.error());
    return install_package(*entries, install, "kavomate");
  }

  std::string archive;  // the entries' bytes live here
};

TEST_F(Installer, AReplacedFileStaysWholeForWhoeverHasItOpen) {
  // The running program keeps its old file: the new one is renamed over it, not written into it.
  const int old_fd = ::open((install / "kavomate").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(old_fd, 0);
  auto installed = install_tar({{"kavomate", "#!new program", '0', 0755}});
  ASSERT_TRUE(installed.has_value()) << installed.error();
  char buf[64] = {};
  // Reads through the descriptor opened before the install. Had the new program been written into
  // the old file, its text would show up here.
  const auto n = ::pread(old_fd, buf, sizeof buf, 0);
  ::close(old_fd);
  EXPECT_EQ(std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0), "#!old program");
  // The full listing also shows that no temporary file is left behind.
  EXPECT_EQ(listing(install), (std::map<std::string, std::string>{{"kavomate", "#!new program"},
                                                                  {"neighbour", "not ours"},
                                                                  {"assets/", ""},
                                                                  {"assets/old.txt", "old asset"}}));
  EXPECT_NE(fs::status(install / "kavomate").permissions() & fs::perms::owner_exec, fs::perms::none);
}

TEST_F(Installer, WhatStandsInTheWayIsRefusedBeforeAnythingIsWritten) {
  // Both obstacles are put in place before the snapshot below, so they are part of the state that
  // must stay unchanged.
  fs::create_directory_symlink(outside, install / "linked");
  write_bytes(install / "plain", "a file");
  struct Case {
    const char* name;
    std::vector<test::TarEntry> entries;
    std::string error_part;
  };
  // Each row starts with a valid "kavomate" entry. An installer that wrote entries while still
  // checking later ones would replace the program before it met the obstacle, and the listing
  // would differ.
  const std::vector<Case> cases = {
      {"a file where a folder is", {{"kavomate", "p", '0', 0755}, {"assets", "x"}}, "is in the way of a file"},
      {"a folder where a file is", {{"kavomate", "p", '0', 0755}, {"plain/x.txt", "x"}}, "is in the way of a folder"},
      {"a link to elsewhere on the way", {{"kavomate", "p", '0', 0755}, {"linked/theirs.txt", "overwritten"}},
       "is in the way of a folder"},
      {"a path given twice", {{"kavomate", "p", '0', 0755}, {"a.txt", "1"}, {"a.txt", "2"}}, "twice"},
      {"a path both file and folder", {{"kavomate", "p", '0', 0755}, {"new", "1"}, {"new/b.txt", "2"}},
       "both a file and a folder"},
  };
  const auto before = listing(install);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto installed = install_tar(c.entries);
    ASSERT_FALSE(installed.has_value());
    EXPECT_NE(installed.error().find(c.error_part), std::string::npos) << installed.error();
    EXPECT_EQ(listing(install), before);
    // The listing covers the install folder and does not go through the link, so the file behind
    // it needs a check of its own.
    EXPECT_EQ(read_bytes(outside / "theirs.txt"), "theirs");
  }
}

TEST_F(Installer, AFailureWhileWritingLeavesTheInstallAsItWas) {
  // The second file cannot be written (over the file-size limit): the first, written
  // already, and the folders made for it go again; the old files were never touched.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  // Lowers the soft limit alone, so it can be raised again without extra rights. With the signal
  // ignored, a write past 4096 bytes fails with an error instead of ending the process.
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const auto before = listing(install);
  // The order matters: the program and the small file fit under the limit and come before the
  // 10000-byte file that fails, so there is finished work to undo.
  auto installed = install_tar({{"kavomate", "#!new program", '0', 0755},
                                {"fresh/deeper/a.txt", "small"},
                                {"fresh/big.bin", std::string(10000, 'b')}});
  ::setrlimit(RLIMIT_FSIZE, &saved);
  // The limit is restored before this check, because a failing ASSERT leaves the test at once and
  // the limit would stay on for the tests that follow.
  ASSERT_FALSE(installed.has_value());
  EXPECT_NE(installed.error().find("big.bin"), std::string::npos) << installed.error();
  // Equality covers the old program text, and also that "fresh" and "fresh/deeper" are gone along
  // with any temporary files.
  EXPECT_EQ(listing(install), before);
}

}  // namespace
}  // namespace kavo::updater
