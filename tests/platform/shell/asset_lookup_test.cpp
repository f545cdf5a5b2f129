/*
 * Checks how lookup_asset turns a request path into an entry of a table of Brotli-compressed
 * files, and what key, unpacked bytes and MIME type it returns. The path cases use the embedded
 * table and compare with the files in the fixture folder, so both must hold the same content. The
 * damage cases pack small tables at run time. In both, a request without a usable entry gets
 * /index.html, and the lookup fails only when that page is unusable too.
 */
#include "platform/shell/asset_lookup.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/embedded_assets.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace kavo::platform::shell;
using kavo::app::embedded_assets;
using kavo::platform::shell::EmbeddedAsset;

const std::filesystem::path kFixture = std::filesystem::path(KAVO_SOURCE_DIR) / "tests/platform/shell/asset_fixture";

std::string text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

std::vector<std::uint8_t> brotli(std::string_view bytes) {
  // The encoder's upper bound plus some slack. `size` goes in as the capacity and comes back as
  // the length written, to which the buffer is then cut.
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16);
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                                    reinterpret_cast<const std::uint8_t*>(bytes.data()), &size, out.data()));
  out.resize(size);
  return out;
}

TEST(AssetLookup, RequestPathsFindTheirEntry) {
  struct Case {
    std::string request;
    std::string key;
  };
  // Covers dropped queries and fragments, extra or absent slashes, and names completed with
  // ".html" or "/index.html". In the encoded cases %32 is "2", so "woff%32" becomes "woff2", and
  // %61 is "a".
  const std::vector<Case> cases = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"//", "/index.html"},
      {"index.html?mode=overlay", "/index.html"},
      {"/index.html?mode=hub", "/index.html"},
      {"/index.html#top", "/index.html"},
      {"/?mode=hub", "/index.html"},
      // A script that is not in the table gets the page.
      {"/assets/index-Missing1.js", "/index.html"},
      {"/assets/main-Ab12Cd34.js", "/assets/main-Ab12Cd34.js"},
      {"/assets/main-Ab12Cd34.js/", "/assets/main-Ab12Cd34.js"},
      {"assets/main-Ab12Cd34.js", "/assets/main-Ab12Cd34.js"},
      {"/assets/main-Ab12Cd34.js?v=1", "/assets/main-Ab12Cd34.js"},
      {"/about", "/about.html"},
      {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"},
      // Percent-encoding is decoded before the lookup.
      {"/assets/inter-latin-400-normal-Xy9.woff%32", "/assets/inter-latin-400-normal-Xy9.woff2"},
      {"/assets/geist%20mono-%C3%A9-400.woff", "/assets/geist mono-\xC3\xA9-400.woff"},
      {"/%61ssets/main-Ab12Cd34.js", "/assets/main-Ab12Cd34.js"},
      // Encoded slashes decode to separators of the key.
      {"/assets%2Fmain-Ab12Cd34.js", "/assets/main-Ab12Cd34.js"},
      {"/assets/../index.html", "/index.html"},
  };
  for (const auto& c : cases) {
    const auto got = lookup_asset(embedded_assets(), c.request);
    ASSERT_TRUE(got) << c.request << ": " << got.error();
    EXPECT_EQ(got->key, c.key) << c.request;
    // The leading slash is cut off because joining an absolute path would replace the fixture
    // folder instead of extending it.
    EXPECT_EQ(text(got->bytes), kavo::test::read_bytes(kFixture / c.key.substr(1))) << c.request;
    // The type follows the key that was found, not the request: "/about" has no extension but is
    // served as HTML.
    EXPECT_EQ(got->mime, mime_for(c.key)) << c.request;
  }
}

TEST(AssetLookup, PageIsServedUnchangedWithoutAPolicy) {
  const auto got = lookup_asset(embedded_assets(), "index.html?mode=hub");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->mime, "text/html; charset=utf-8");
  const auto page = text(got->bytes);
  EXPECT_EQ(page, kavo::test::read_bytes(kFixture / "index.html"));
  EXPECT_EQ(page.find("Content-Security-Policy"), std::string::npos);
}

TEST(AssetLookup, PagesWithInvalidUtf8GetReplacementCharacters) {
  const auto got = lookup_asset(embedded_assets(), "/broken");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->key, "/broken.html");
  // The valid two-byte character C3 A9 is kept; EF BF BD is U+FFFD, the replacement character.
  EXPECT_EQ(text(got->bytes), "<p>caf\xC3\xA9 \xEF\xBF\xBD bad</p>\n");
}

TEST(AssetLookup, DamagedStreamCountsAsMissing) {
  const auto page = brotli("<p>page</p>");
  const auto script = brotli("let x = 1;");
  auto truncated = script;
  // Without its last byte the stream never reaches its end, so the decoder must not accept what it
  // has unpacked so far.
  truncated.pop_back();
  const std::vector<std::uint8_t> garbage = {0xff, 0x00, 0x13, 0x37, 0x42};
  auto trailing = script;
  // Here the stream is complete but a byte follows it; leftover input counts as damage as well.
  trailing.push_back(0);

  const std::vector<EmbeddedAsset> table = {
      {"/assets/bad.js", garbage},
      {"/assets/cut.js", truncated},
      {"/assets/ok.js", script},
      {"/assets/tail.js", trailing},
      {"/index.html", page},
  };
  for (auto request : {"/assets/bad.js", "/assets/cut.js", "/assets/tail.js"}) {
    const auto got = lookup_asset(table, request);
    ASSERT_TRUE(got) << request;
    EXPECT_EQ(got->key, "/index.html") << request;
    EXPECT_EQ(text(got->bytes), "<p>page</p>");
  }
  // Damaged neighbours don't affect an intact entry of the same table.
  EXPECT_EQ(text(lookup_asset(table, "/assets/ok.js")->bytes), "let x = 1;");

  // The fallback page is itself damaged, so requests that depend on it fail, while the intact
  // script is still served.
  const std::vector<EmbeddedAsset> no_page = {{"/index.html", garbage}, {"/assets/ok.js", script}};
  EXPECT_FALSE(lookup_asset(no_page, "/"));
  EXPECT_FALSE(lookup_asset(no_page, "/assets/missing.js"));
  EXPECT_TRUE(lookup_asset(no_page, "/assets/ok.js"));
  EXPECT_FALSE(lookup_asset({}, "/"));
}

TEST(AssetLookup, MimeByExtension) {
  // "/A.PNG" shows that case is ignored, and "/dir.js/file" that a dot in a folder name is no
  // extension. Unknown or absent extensions get application/octet-stream.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/assets/index-BA4NMp4v.js", "text/javascript"},
      {"/assets/index-eTHyr8od.css", "text/css"},
      {"/assets/data.json", "application/json"},
      {"/assets/inter-latin-400-normal-obahsSVq.woff2", "font/woff2"},
      {"/assets/inter-latin-400-normal-obahsSVq.woff", "font/woff"},
      {"/logo.svg", "image/svg+xml"},
      {"/a.png", "image/png"},
      {"/a.gif", "image/gif"},
      {"/a.jpg", "image/jpeg"},
      {"/a.jpeg", "image/jpeg"},
      {"/a.webp", "image/webp"},
      {"/rive.wasm", "application/wasm"},
      {"/favicon.ico", "image/x-icon"},
      {"/A.PNG", "image/png"},
      {"/file.bin", "application/octet-stream"},
      {"/noext", "application/octet-stream"},
      {"/dir.js/file", "application/octet-stream"},
  };
  for (const auto& [key, mime] : cases) EXPECT_EQ(mime_for(key), mime) << key;
}

}  // namespace
