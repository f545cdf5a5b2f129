/*
 * Feeds tar archives built in memory to read_package and checks the entries it returns or the
 * reason it gives for refusing. One test shows what a good archive yields; the others break rules
 * on paths, entry kinds, length, checksum and format.
 */
#include "features/updater/package_archive.hpp"

#include <gtest/gtest.h>

#include "update_fixtures.hpp"

namespace kavo::updater {
namespace {

using test::make_tar;
using test::TarEntry;

TEST(PackageArchive, ReadsFilesFoldersAndExecuteBits) {
  // 1500 bytes fill three 512-byte blocks with 36 bytes of padding, so the comparison below also
  // shows that the padding is left out of the data.
  const std::string big(1500, 'b');
  // In a row, '0' marks a regular file and '5' a folder, followed by the mode. The last entry's
  // prefix "deep/er" is put in front of its name.
  const auto tar = make_tar({{"kavomate", "#!program", '0', 0755},
                             {"assets/", "", '5', 0755},
                             {"./assets/a.txt", "alpha", '0', 0644},
                             {"long.bin", big, '0', 0600, "deep/er"}});
  auto entries = read_package(tar);
  ASSERT_TRUE(entries.has_value()) << entries.error();
  ASSERT_EQ(entries->size(), 4u);
  EXPECT_EQ((*entries)[0].path, "kavomate");
  EXPECT_TRUE((*entries)[0].executable);
  EXPECT_EQ((*entries)[0].data, "#!program");
  // The trailing slash of a folder and a leading "./" are both dropped, so paths come out in one
  // form.
  EXPECT_EQ((*entries)[1].path, "assets");
  EXPECT_TRUE((*entries)[1].folder);
  EXPECT_EQ((*entries)[2].path, "assets/a.txt");
  EXPECT_FALSE((*entries)[2].executable);
  EXPECT_EQ((*entries)[3].path, "deep/er/long.bin");
  EXPECT_EQ((*entries)[3].data, big);
}

TEST(PackageArchive, RefusesPathsThatLeaveTheFolderAndOtherEntryKinds) {
  struct Case {
    TarEntry entry;
    const char* why;
  };
  // The row with ".." as its prefix has a harmless name, so the path must be checked after the two
  // are joined. Types '1', '2' and '3' are a hard link, a symbolic link and a character device.
  // "./" loses its "./" and leaves nothing.
  const Case cases[] = {
      {{"../evil", "x"}, "leaves its folder"},
      {{"a/../../evil", "x"}, "leaves its folder"},
      {{"/etc/passwd", "x"}, "absolute path"},
      {{"a//b", "x"}, "empty part"},
      {{"a/./b", "x"}, "leaves its folder"},
      {{"evil", "x", '0', 0644, ".."}, "leaves its folder"},
      {{"link", "", '2'}, "not a regular file or a folder"},
      {{"hard", "", '1'}, "not a regular file or a folder"},
      {{"dev", "", '3'}, "not a regular file or a folder"},
      {{"./", "", '5'}, "empty path"},
  };
  for (const auto& c : cases) {
    // A good entry comes first, so one bad entry must refuse the whole package.
    auto entries = read_package(make_tar({{"ok.txt", "fine"}, c.entry}));
    ASSERT_FALSE(entries.has_value()) << c.entry.path;
    EXPECT_NE(entries.error().find(c.why), std::string::npos) << c.entry.path << ": " << entries.error();
    EXPECT_TRUE(entries.error().starts_with("update package: ")) << entries.error();
  }
}

TEST(PackageArchive, RefusesCutShortDamagedAndEmptyArchives) {
  const auto tar = make_tar({{"kavomate", std::string(700, 'p'), '0', 0755}});
  // Cut anywhere before the end marker.
  for (std::size_t cut : {std::size_t{0}, std::size_t{100}, std::size_t{512}, std::size_t{1000}, std::size_t{1536}}) {
    // The header takes 512 bytes and the 700 bytes of data are padded to 1024. A cut at 1536 thus
    // keeps the file whole and loses just the end marker, which still counts as cut short.
    auto entries = read_package(std::string_view(tar).substr(0, cut));
    ASSERT_FALSE(entries.has_value()) << cut;
    EXPECT_NE(entries.error().find("cut short"), std::string::npos) << cut << ": " << entries.error();
  }
  std::string damaged = tar;
  // Flips one bit inside the name, so the header no longer adds up to its stored checksum.
  damaged[3] ^= 0x20;
  EXPECT_NE(read_package(damaged).error().find("checksum"), std::string::npos);
  std::string not_ustar = tar;
  not_ustar.replace(257, 5, "xxxxx");
  // The checksum covers the magic: fix it up so the magic check itself is reached.
  unsigned sum = 0;
  // The checksum field itself, bytes 148 to 155, is counted as spaces, as the tar format demands.
  for (std::size_t i = 0; i < 512; ++i) sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(not_ustar[i]);
  char buf[8];
  std::snprintf(buf, sizeof buf, "%06o", sum);
  not_ustar.replace(148, 6, buf);
  EXPECT_NE(read_package(not_ustar).error().find("not a ustar"), std::string::npos);
  // Two blocks of zeros are a proper end marker, so this archive is complete but holds nothing.
  EXPECT_NE(read_package(std::string(1024, '\0')).error().find("no files"), std::string::npos);
}

}  // namespace
}  // namespace kavo::updater
