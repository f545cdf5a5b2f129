// The asset build step: the fixture table compiled into this test, and the tool itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "platform/shell/asset_lookup.hpp"
#include "app/embedded_assets.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using kavo::platform::shell::brotli_decompress;
using kavo::app::embedded_assets;

// The table linked into this test is checked against this folder, so both must come from the same
// source tree.
const fs::path kFixture = fs::path(KAVO_SOURCE_DIR) / "tests/platform/shell/asset_fixture";

// Goes through the shell and drops all output. The result is the raw status of std::system, where
// an exit code of 1 shows as 256 on Linux, so callers compare it with 0 and nothing else.
int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

TEST(EmbedAssets, FixtureTableHoldsEveryFileSortedAndDecompressesToItsBytes) {
  std::vector<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(kFixture))
    if (e.is_regular_file()) files.push_back("/" + fs::relative(e.path(), kFixture).generic_string());
  // Folder iteration has no fixed order, and the loop below pairs the two lists by index, so this
  // sort also demands that the table itself is sorted by key.
  std::ranges::sort(files);

  const auto table = embedded_assets();
  ASSERT_EQ(table.size(), files.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(table[i].key, files[i]);
    const auto bytes = brotli_decompress(table[i].brotli);
    ASSERT_TRUE(bytes) << files[i];
    // substr(1) drops the leading slash of the key: joining "/assets/a.js" to a path would discard
    // kFixture and name a file at the root.
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), kavo::test::read_bytes(kFixture / files[i].substr(1)))
        << files[i];
  }
}

// Fonts in these formats are compressed already, so Brotli can gain little. The 16 bytes are room
// for its framing: a font of 1000 bytes may take 1016 in the table, not more.
TEST(EmbedAssets, CompressedFormatsAreStoredWithoutGrowing) {
  for (const auto& entry : embedded_assets()) {
    if (!entry.key.ends_with(".woff2") && !entry.key.ends_with(".woff")) continue;
    const auto size = fs::file_size(kFixture / fs::path(std::string(entry.key.substr(1))));
    EXPECT_LE(entry.brotli.size(), size + 16) << entry.key;
  }
}

// Embeds a folder with awkward names, compiles the table into a program that
// writes every entry back out, and compares the two folders.
TEST(EmbedAssets, ToolOutputCompilesAndRoundTrips) {
  kavo::test::TempDir tmp;
  const std::vector<std::pair<std::string, std::string>> files = {
      {"index.html", "<!doctype html>"},
      {"assets/q\"uote\\back?\?=slash.js", "x"},
      {"assets/sp ace-\xC3\xA9.css", ""},
      {"assets/bin.woff2", std::string("\0\x01\xff\"\\?", 6)},
      {"assets/deep/er/big.js", std::string(200000, 'a') + "tail"},
  };
  for (const auto& [name, bytes] : files) tmp.write("dist/" + name, bytes);
  const auto table = tmp.path() / "table.cpp";
  ASSERT_EQ(run(std::string(KAVO_EMBED_TOOL) + " " + quoted(tmp.path() / "dist") + " " + quoted(table) +
                " --quality 5"),
            0);

  // Keys begin with a slash, so plain concatenation with argv[1] gives "back/index.html" under the
  // temp folder. An entry that does not decompress ends the program with 1, which the run below
  // reports.
  tmp.write("dump.cpp", R"(#include <fstream>
#include <filesystem>
#include "platform/shell/asset_lookup.hpp"
#include "app/embedded_assets.hpp"
int main(int, char** argv) {
  for (const auto& e : kavo::app::embedded_assets()) {
    const auto bytes = kavo::platform::shell::brotli_decompress(e.brotli);
    if (!bytes) return 1;
    const std::filesystem::path out = std::string(argv[1]) + std::string(e.key);
    std::filesystem::create_directories(out.parent_path());
    std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  }
})");
  const fs::path bin(KAVO_BINARY_DIR);
  const auto compile = std::string(KAVO_CXX_COMPILER) + " -std=c++23 -I " + quoted(fs::path(KAVO_SOURCE_DIR) / "src") +
                       " -I " + quoted(bin / "generated") + " " + quoted(tmp.path() / "dump.cpp") + " " +
                       quoted(table) + " " + KAVO_ASSET_LIBS + " -lbrotlidec -o " +
                       quoted(tmp.path() / "dump");
  // The command is printed on failure because run() discards what the compiler says.
  ASSERT_EQ(run(compile), 0) << compile;
  ASSERT_EQ(run(quoted(tmp.path() / "dump") + " " + quoted(tmp.path() / "back")), 0);
  for (const auto& [name, bytes] : files) EXPECT_EQ(kavo::test::read_bytes(tmp.path() / "back" / name), bytes) << name;
  // The loop above shows that each input came back; the count shows that nothing else did. Folders
  // add 0.
  std::size_t count = 0;
  for (const auto& e : fs::recursive_directory_iterator(tmp.path() / "back")) count += e.is_regular_file();
  EXPECT_EQ(count, files.size());
}

// Two refusals: a folder that exists but has no index.html, and a folder that does not exist.
// Neither may leave an output file behind, which a later build step could take for a finished
// table.
TEST(EmbedAssets, ToolRefusesAFolderWithoutThePage) {
  kavo::test::TempDir tmp;
  tmp.write("dist/assets/a.js", "x");
  const auto out = tmp.path() / "table.cpp";
  EXPECT_NE(run(std::string(KAVO_EMBED_TOOL) + " " + quoted(tmp.path() / "dist") + " " + quoted(out)), 0);
  EXPECT_NE(run(std::string(KAVO_EMBED_TOOL) + " " + quoted(tmp.path() / "none") + " " + quoted(out)), 0);
  EXPECT_FALSE(fs::exists(out));
}

}  // namespace
