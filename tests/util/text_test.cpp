#include "util/text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavo::util {
namespace {

const std::string r = "\xEF\xBF\xBD";

TEST(Text, HexValue) {
  const std::vector<std::pair<char, int>> cases = {
      {'0', 0}, {'9', 9}, {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15}, {'g', -1}, {'G', -1}, {'%', -1}, {'\0', -1},
  };
  for (const auto& [c, value] : cases) EXPECT_EQ(hex_value(c), value) << c;
}

TEST(Text, PercentEncodedByte) {
  const std::vector<std::pair<unsigned char, std::string>> cases = {
      {0x00, "%00"}, {' ', "%20"}, {0x7F, "%7F"}, {0xAB, "%AB"}, {0xFF, "%FF"},
  };
  for (const auto& [byte, text] : cases) {
    std::string out = "x";
    append_percent_encoded(out, byte);
    EXPECT_EQ(out, "x" + text);
  }
}

TEST(Text, PercentDecoding) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"%41%62", "Ab"}, {"%2f", "/"}, {"%zz", "%zz"}, {"%4", "%4"}, {"100%", "100%"}, {"%%41", "%A"}, {"+", "+"},
      {"%e2%82%ac", "\xE2\x82\xAC"}, {"%00", std::string(1, '\0')}, {"a%4g", "a%4g"}, {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(percent_decode(in), out) << in;
}

TEST(Text, InvalidUtf8BecomesReplacementCharacter) {
  struct Case {
    std::string in;
    std::string lossy;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"plain", "plain"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"\x80", r},
      {"a\xFF" "b", "a" + r + "b"},
      {"\xC3", r},
      {"\xE2\x82", r},  // cut short: one replacement
      {"\xE2\x82" "A", r + "A"},
      {"\xF0\x9F\x98", r},
      {"\xF0\x9F\x98" "\xC3\xA9", r + "\xC3\xA9"},
      {"\xC0\x80", r + r},                  // overlong
      {"\xE0\x80\x80", r + r + r},          // overlong
      {"\xED\xA0\x80", r + r + r},          // surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
      {"\xF5\x80", r + r},
      // Long ASCII runs around them, a sequence across eight-byte boundaries.
      {"0123456789abcdef", "0123456789abcdef"},
      {"0123456\xFF" "89abcdef", "0123456" + r + "89abcdef"},
      {"01234567\xFF" "9abcdef", "01234567" + r + "9abcdef"},
      {"0123456789abcde\xFF", "0123456789abcde" + r},
      {"0123456\xE2\x82\xAC" "abcdefgh12345678", "0123456\xE2\x82\xAC" "abcdefgh12345678"},
      {"0123456\xE2\x82" "abcdefgh12345678\xC3", "0123456" + r + "abcdefgh12345678" + r},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_lossy(c.in), c.lossy) << c.in;
    EXPECT_EQ(is_utf8(c.in), c.in == c.lossy) << c.in;
  }
}

TEST(Text, Utf8SequenceLength) {
  struct Case {
    std::string text;
    std::size_t at;
    std::size_t length;
  };
  const std::vector<Case> cases = {
      {"a", 0, 1},
      {"\xC3\xA9", 0, 2},
      {"x\xE2\x82\xAC", 1, 3},
      {"\xF0\x9F\x98\x80", 0, 4},
      {"\xF4\x8F\xBF\xBF", 0, 4},  // U+10FFFF
      {"\xEF\xBF\xBD", 0, 3},
      {"\xC3\xA9", 1, 0},  // a continuation byte opens nothing
      {"\xE2\x82", 0, 0},
      {"\xC1\xBF", 0, 0},
      {"\xED\x9F\xBF", 0, 3},  // U+D7FF
      {"\xED\xA0\x80", 0, 0},
      {"\xF4\x90\x80\x80", 0, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_sequence_length(c.text, c.at), c.length) << c.text << " at " << c.at;
}

TEST(Text, AsciiLower) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"HTTPS", "https"}, {"Mixed.PNG", "mixed.png"}, {"a-Z_0@[`{", "a-z_0@[`{"}, {"\xC3\x89", "\xC3\x89"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(ascii_lower(in), out) << in;
}

TEST(Text, AsciiIequalIgnoresOnlyTheCaseOfAsciiLetters) {
  struct Case {
    std::string a, b;
    bool equal;
  };
  const std::vector<Case> cases = {
      {"WSS", "wss", true}, {"D:/Games/A.EXE", "d:/games/a.exe", true}, {"ws", "wss", false},
      {"@", "`", false},    {"\xC3\x89", "\xC3\xA9", false},             {"", "", true},
  };
  for (const auto& c : cases) EXPECT_EQ(ascii_iequal(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

}  // namespace
}  // namespace kavo::util
