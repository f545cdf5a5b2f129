/*
 * Checks base64 encoding and decoding as a pair: fixed vectors in both directions, a round trip
 * over growing byte strings, and the exact error text for each refused input in the table.
 * Decoding returns a value or an error, so has_value() is asserted before either side is read.
 */
#include "util/base64.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavo::util {
namespace {

std::string as_text(const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); }

TEST(Base64, KnownVectors) {
  struct Case {
    const char* plain;
    const char* encoded;
  };
  const Case cases[] = {
      {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xFB\xFF\xBF", "+/+/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base64_encode(std::string_view(c.plain)), c.encoded);
    auto d = base64_decode(c.encoded);
    ASSERT_TRUE(d.has_value()) << c.encoded;
    EXPECT_EQ(as_text(*d), c.plain);
  }
}

// The buffer grows by one byte per pass, so lengths 0 to 299 cover each remainder modulo 3. Since
// 37 is odd, len * 37 + 11 cut to a byte runs through all 256 values in 256 passes.
TEST(Base64, RoundTripsEveryByteAndLength) {
  std::vector<std::uint8_t> bytes;
  for (int len = 0; len < 300; ++len) {
    auto text = base64_encode(bytes);
    EXPECT_EQ(text.size(), (bytes.size() + 2) / 3 * 4);
    auto back = base64_decode(text);
    ASSERT_TRUE(back.has_value()) << text;
    EXPECT_EQ(*back, bytes);
    bytes.push_back(static_cast<std::uint8_t>(len * 37 + 11));
  }
}

TEST(Base64, RefusesNonCanonicalInput) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Zh== differs from Zg== ("f") only in bits that carry no data: h is 33 (100001) and its low
  // four bits must be zero.
  const Case cases[] = {
      {"Zm9v YmFy", "Invalid symbol 32, offset 4."},
      {"Zm9v\n", "Invalid symbol 10, offset 4."},
      {"Zm9-", "Invalid symbol 45, offset 3."},   // URL-safe alphabet
      {"Zm9_", "Invalid symbol 95, offset 3."},
      {"Zg=a", "Invalid symbol 97, offset 3."},   // data after padding
      {"Z", "Invalid input length: 1"},
      {"Zm9vY", "Invalid input length: 5"},
      {"Zg", "Invalid padding"},                  // padding required
      {"Zm8", "Invalid padding"},
      {"Zg=", "Invalid padding"},
      {"Zm8==", "Invalid padding"},
      {"Zm9v====", "Invalid padding"},
      {"====", "Invalid padding"},
      {"Zh==", "Invalid last symbol 104, offset 1."},  // unused bits set
      {"Zm9=", "Invalid last symbol 57, offset 2."},
  };
  for (const auto& c : cases) {
    auto r = base64_decode(c.text);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error(), c.error) << c.text;
  }
}

}  // namespace
}  // namespace kavo::util
