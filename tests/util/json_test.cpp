/*
 * Checks the JSON layer from text to typed values and back. parse_strict turns text into a Json or
 * an error with line and column; the read_ functions turn a Json into a C++ value or a type or
 * range error; write_pretty and write_compact produce exact bytes. Most tests are tables that
 * compare whole strings, so a change in wording, spacing or number format shows up as a failure.
 * Several tests feed one stage into the next, such as parsing a text and writing it again.
 */
#include "util/json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kavo::util {
namespace {

// One input that must fail. text is a std::string because some rows build theirs by repetition,
// such as 200 opening brackets.
struct Refusal {
  const char* name;
  std::string text;
  const char* error;
};

TEST(ParseStrict, RefusesWhatALenientParserAccepts) {
  const Refusal cases[] = {
      {"empty", "", "EOF while parsing a value at line 1 column 0"},
      {"only white space", " \n", "EOF while parsing a value at line 2 column 0"},
      {"byte-order mark", "\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"duplicate key", R"({"a":1,"a":2})", "duplicate key `a` at line 1 column 10"},
      {"duplicate key nested", R"({"x":{"a":1,"b":[{"c":1,"c":2}]}})", "duplicate key `c` at line 1 column 27"},
      {"duplicate key on a later line", "{\n  \"a\": 1,\n  \"a\": 2\n}", "duplicate key `a` at line 3 column 5"},
      {"trailing text", "[1] x", "trailing characters at line 1 column 5"},
      {"two values", "{} {}", "trailing characters at line 1 column 4"},
      {"two numbers", "1 2", "trailing characters at line 1 column 3"},
      {"leading zero", "01", "trailing characters at line 1 column 2"},
      {"invalid UTF-8 in a string", "\"\xFF\"", "invalid unicode code point at line 1 column 2"},
      {"overlong UTF-8", "\"\xC0\xAF\"", "invalid unicode code point at line 1 column 2"},
      {"UTF-8 encoded surrogate", "\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 3"},
      {"invalid UTF-8 outside a string", "\xFF", "expected value at line 1 column 1"},
      {"lone high surrogate", R"("\ud800")", "unexpected end of hex escape at line 1 column 8"},
      {"high surrogate then letter", R"("\ud800\u0041")", "unexpected end of hex escape at line 1 column 13"},
      {"lone low surrogate", R"("\udc00")", "lone leading surrogate in hex escape at line 1 column 7"},
      {"raw control character", "\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"bad escape", R"("\x")", "invalid escape at line 1 column 3"},
      {"unterminated string", R"("abc)", "EOF while parsing a string at line 1 column 4"},
      {"trailing comma in array", "[1,]", "trailing comma at line 1 column 4"},
      {"trailing comma in object", R"({"a":1,})", "trailing comma at line 1 column 8"},
      {"missing colon", R"({"a" 1})", "expected `:` at line 1 column 6"},
      {"number key", "{1:2}", "key must be a string at line 1 column 2"},
      {"missing comma", "[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"missing comma in object", R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 10"},
      {"unclosed array", "[1", "EOF while parsing a list at line 1 column 2"},
      {"unclosed object", R"({"a":)", "EOF while parsing an object at line 1 column 5"},
      {"misspelt literal", "tru", "expected ident at line 1 column 3"},
      {"plus sign", "+1", "expected value at line 1 column 1"},
      {"NaN", "NaN", "expected value at line 1 column 1"},
      {"bare dot", "1.", "invalid number at line 1 column 2"},
      {"huge exponent", "1e400", "number out of range at line 1 column 5"},
      {"integer beyond the float range", std::string(400, '9'), "number out of range at line 1 column 400"},
      {"comment", "// c\n1", "expected value at line 1 column 1"},
      {"form feed is not white space", "\f1", "expected value at line 1 column 1"},
      {"too deep", std::string(200, '['), "recursion limit exceeded at line 1 column 128"},
  };
  // The loop asserts failure before it calls error(), which may be read only when there is no
  // value.
  for (const auto& c : cases) {
    auto r = parse_strict(c.text);
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
  }
}

// Views over buffers that hold a NUL byte: the reader must not stop at it.
TEST(ParseStrict, RefusesANulByteLikeAnyOtherStrayByte) {
  // The array also holds the terminator the compiler adds, so the view below takes sizeof - 1 = 7
  // bytes: the NUL in the middle counts, the one at the end does not.
  static constexpr char kNumberThenText[] = "123\0abc";
  struct Case {
    const char* name;
    std::string_view text;
    const char* error;
  };
  // Each view gets its length explicitly, because building one from a plain const char* would stop
  // at the first NUL. The error depends on where the byte stands: after a complete value it is
  // trailing text, where a value should start it is not a value, and inside a string it is a raw
  // control character.
  const Case cases[] = {
      {"text after a NUL", std::string_view(kNumberThenText, sizeof kNumberThenText - 1),
       "trailing characters at line 1 column 4"},
      {"NUL at the end", std::string_view("123\0", 4), "trailing characters at line 1 column 4"},
      {"value after a NUL", std::string_view("{}\0{}", 5), "trailing characters at line 1 column 3"},
      {"NUL after white space", std::string_view("[1]\n \0", 6), "trailing characters at line 2 column 2"},
      {"only a NUL", std::string_view("\0", 1), "expected value at line 1 column 1"},
      {"NUL where a value starts", std::string_view("[1,\0]", 5), "expected value at line 1 column 4"},
      {"NUL in a string", std::string_view("\"a\0b\"", 5),
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
  };
  for (const auto& c : cases) {
    auto r = parse_strict(c.text);
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
  }
  // Escaped, it is an ordinary character.
  auto escaped = parse_strict(R"("a\u0000b")");
  ASSERT_TRUE(escaped.has_value());
  // The expected string needs its length of 3 as well; without it the constructor would stop after
  // "a".
  EXPECT_EQ(escaped->get<std::string>(), std::string("a\0b", 3));
}

// {"k0":0,"k1":1,...} without its closing brace.
std::string many_keys_open(int keys) {
  std::string text = "{";
  // The comma goes before each member except the first, so keys = 2 gives {"k0":0,"k1":1 and
  // callers can append further members or the closing brace.
  for (int i = 0; i < keys; ++i) text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
  return text;
}

TEST(ParseStrict, ObjectOfManyKeys) {
  // The size matters: comparing each new key with all earlier ones would take about 800 million
  // comparisons for 40000 keys, so a slow duplicate check shows in the running time.
  constexpr int kKeys = 40000;
  // Kept without its brace so that members can be appended. Its size also gives the expected
  // column for a repeated k0: the five bytes ,"k0" follow, and the error points at the key's
  // closing quote.
  const std::string open = many_keys_open(kKeys);
  auto r = parse_strict(open + "}");
  ASSERT_TRUE(r.has_value()) << r.error();
  ASSERT_EQ(r->size(), static_cast<std::size_t>(kKeys));
  // Mismatches are counted and checked once after the loop, so a wrong order gives one failure
  // message and not thousands.
  int i = 0, out_of_place = 0;
  for (const auto& [k, v] : r->items()) {
    // Json(i) is stored as signed while the parsed number is unsigned; the comparison goes by
    // value, so the two are equal.
    if (k != "k" + std::to_string(i) || v != Json(i)) ++out_of_place;
    ++i;
  }
  EXPECT_EQ(out_of_place, 0);

  // A repeat of the first key after all the others is still found.
  EXPECT_EQ(parse_strict(open + ",\"k0\":-1}").error(),
            "duplicate key `k0` at line 1 column " + std::to_string(open.size() + 5));

  // Every key repeated, last wins: each keeps its first place and takes its last value.
  std::string repeated = open;
  // The repeats come in reverse order with negated values. A parser that moved a key to its latest
  // place would end up with k39999 first, and one that kept the first value would still hold j
  // where -j is expected.
  for (int j = kKeys - 1; j >= 0; --j) repeated += ",\"k" + std::to_string(j) + "\":" + std::to_string(-j);
  auto last = parse_strict(repeated + "}", DuplicateKeys::LastWins);
  ASSERT_TRUE(last.has_value()) << last.error();
  ASSERT_EQ(last->size(), static_cast<std::size_t>(kKeys));
  i = 0, out_of_place = 0;
  for (const auto& [k, v] : last->items()) {
    if (k != "k" + std::to_string(i) || v != Json(-i)) ++out_of_place;
    ++i;
  }
  EXPECT_EQ(out_of_place, 0);
}

TEST(ParseStrict, AcceptsJsonWithOnlyJsonWhiteSpaceAround) {
  struct Case {
    std::string text;
    const char* compact;
  };
  // Rows with a compact text also show what parsing changes. Escaped characters come back as raw
  // UTF-8, \/ comes back as /, and U+0000 is escaped again. -0 is an integer and loses its sign,
  // while -0.0 is a float and keeps it. The row of 127 nested arrays is the deepest accepted
  // nesting, one below the refused depth; its null compact text means that only parsing is
  // checked.
  const Case cases[] = {
      {" \t\r\n{\"b\" : 1 , \"a\" : [ ] }\r\n", R"({"b":1,"a":[]})"},
      {"null", "null"},
      {"true", "true"},
      {"\"\\u00e9\\ud83d\\ude00\xC3\xA9\"", "\"\xC3\xA9\xF0\x9F\x98\x80\xC3\xA9\""},
      {R"("\u0000\"\\\/\b\f\n\r\t")", R"("\u0000\"\\/\b\f\n\r\t")"},
      {"[-0, 0.0, -0.0, 1E2, 2.5e-3]", "[0,0.0,-0.0,100.0,0.0025]"},
      {std::string(127, '[') + std::string(127, ']'), nullptr},
      {R"({"a":{"k":1},"b":{"k":2}})", R"({"a":{"k":1},"b":{"k":2}})"},  // same key in sibling objects
  };
  for (const auto& c : cases) {
    auto r = parse_strict(c.text);
    ASSERT_TRUE(r.has_value()) << c.text << ": " << r.error();
    if (c.compact) {
      EXPECT_EQ(write_compact(*r), c.compact) << c.text;
    }
  }
}

// The way a number is written decides its stored type. Without a fraction or exponent it is an
// integer, unsigned if there is no minus sign and signed if there is. With either one it is a
// float, even when the value is whole, as in 1.0 or 1e2. The integer readers depend on this
// difference.
TEST(ParseStrict, KeepsIntegerAndFloatLexemesApart) {
  struct Case {
    const char* text;
    Json::value_t type;
  };
  // The integer rows sit on the limits: 2^64 - 1 still fits unsigned and -2^63 still fits signed,
  // while one step further becomes a float.
  const Case cases[] = {
      {"0", Json::value_t::number_unsigned},
      {"18446744073709551615", Json::value_t::number_unsigned},
      {"-1", Json::value_t::number_integer},
      {"-9223372036854775808", Json::value_t::number_integer},
      {"1.0", Json::value_t::number_float},
      {"1e2", Json::value_t::number_float},
      // Integers beyond the 64-bit ranges are kept as the nearest double.
      {"18446744073709551616", Json::value_t::number_float},
      {"-9223372036854775809", Json::value_t::number_float},
  };
  for (const auto& c : cases) {
    auto r = parse_strict(c.text);
    ASSERT_TRUE(r.has_value()) << c.text;
    EXPECT_EQ(r->type(), c.type) << c.text;
  }
}

// Sorted keys would give "amz", so "zam" shows that members stay in the order of the text.
TEST(ParseStrict, KeepsMemberOrder) {
  auto r = parse_strict(R"({"z":1,"a":2,"m":3})");
  ASSERT_TRUE(r.has_value());
  std::string keys;
  for (const auto& [k, v] : r->items()) keys += k;
  EXPECT_EQ(keys, "zam");
}

// The later value replaces the earlier one in place: a ends as 4 but stays ahead of b. The rule
// holds at each depth, as c inside b shows.
TEST(ParseStrict, RepeatedKeysCanBeTakenLastWins) {
  auto r = parse_strict(R"({"a":1,"b":{"c":2,"c":3},"a":4})", DuplicateKeys::LastWins);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(write_compact(*r), R"({"a":4,"b":{"c":3}})");
  // Everything else stays strict.
  EXPECT_FALSE(parse_strict("[1] x", DuplicateKeys::LastWins).has_value());
  EXPECT_FALSE(parse_strict("\xEF\xBB\xBF[]", DuplicateKeys::LastWins).has_value());
  // Without the second argument a repeated key is refused, so taking the last value has to be
  // asked for.
  EXPECT_FALSE(parse_strict(R"({"a":1,"a":2})").has_value());
}

// Reads a JSON text and applies one typed read; "ok:<value>" or the error.
template <typename F>
std::string read_text(const char* text, F read) {
  auto v = parse_strict(text);
  // The prefix keeps a parse failure apart from a reader error, so a bad text in a table cannot
  // match an expected read error by accident.
  if (!v) return "parse: " + v.error();
  auto r = read(*v);
  if (!r) return r.error();
  // if constexpr is needed because std::to_string has no overload for std::string, so that branch
  // must not be compiled for it. decay_t strips the reference that *r yields; without it is_same_v
  // would be false for each type. bool has its own branch because to_string would print 1 or 0.
  if constexpr (std::is_same_v<std::decay_t<decltype(*r)>, std::string>) {
    return "ok:" + *r;
  } else if constexpr (std::is_same_v<std::decay_t<decltype(*r)>, bool>) {
    return *r ? "ok:true" : "ok:false";
  } else {
    return "ok:" + std::to_string(*r);
  }
}

TEST(ReadIntegers, RangeAndTypeTable) {
  struct Case {
    const char* text;
    const char* i32;
    const char* u32;
    const char* i64;
    const char* u64;
  };
  // The rows step across the ends of the four ranges. An integer outside the target range is an
  // "invalid value", while any other kind is an "invalid type". So 2147483648 (2^31) fails only
  // for i32, and -1 fails for both unsigned readers. 18446744073709551616 (2^64) is already a
  // float after parsing and fails as a type, also for u64. Whole floats such as 1.0 are not
  // converted.
  const Case cases[] = {
      {"0", "ok:0", "ok:0", "ok:0", "ok:0"},
      {"2147483647", "ok:2147483647", "ok:2147483647", "ok:2147483647", "ok:2147483647"},
      {"2147483648", "invalid value: integer `2147483648`, expected i32", "ok:2147483648", "ok:2147483648",
       "ok:2147483648"},
      {"-2147483648", "ok:-2147483648", "invalid value: integer `-2147483648`, expected u32", "ok:-2147483648",
       "invalid value: integer `-2147483648`, expected u64"},
      {"-2147483649", "invalid value: integer `-2147483649`, expected i32",
       "invalid value: integer `-2147483649`, expected u32", "ok:-2147483649",
       "invalid value: integer `-2147483649`, expected u64"},
      {"-1", "ok:-1", "invalid value: integer `-1`, expected u32", "ok:-1",
       "invalid value: integer `-1`, expected u64"},
      {"4294967295", "invalid value: integer `4294967295`, expected i32", "ok:4294967295", "ok:4294967295",
       "ok:4294967295"},
      {"4294967296", "invalid value: integer `4294967296`, expected i32",
       "invalid value: integer `4294967296`, expected u32", "ok:4294967296", "ok:4294967296"},
      {"9223372036854775807", "invalid value: integer `9223372036854775807`, expected i32",
       "invalid value: integer `9223372036854775807`, expected u32", "ok:9223372036854775807",
       "ok:9223372036854775807"},
      {"9223372036854775808", "invalid value: integer `9223372036854775808`, expected i32",
       "invalid value: integer `9223372036854775808`, expected u32",
       "invalid value: integer `9223372036854775808`, expected i64", "ok:9223372036854775808"},
      {"18446744073709551615", "invalid value: integer `18446744073709551615`, expected i32",
       "invalid value: integer `18446744073709551615`, expected u32",
       "invalid value: integer `18446744073709551615`, expected i64", "ok:18446744073709551615"},
      {"18446744073709551616", "invalid type: floating point `1.8446744073709552e19`, expected i32",
       "invalid type: floating point `1.8446744073709552e19`, expected u32",
       "invalid type: floating point `1.8446744073709552e19`, expected i64",
       "invalid type: floating point `1.8446744073709552e19`, expected u64"},
      {"1.0", "invalid type: floating point `1.0`, expected i32", "invalid type: floating point `1.0`, expected u32",
       "invalid type: floating point `1.0`, expected i64", "invalid type: floating point `1.0`, expected u64"},
      {"1.5", "invalid type: floating point `1.5`, expected i32", "invalid type: floating point `1.5`, expected u32",
       "invalid type: floating point `1.5`, expected i64", "invalid type: floating point `1.5`, expected u64"},
      {"1e3", "invalid type: floating point `1000.0`, expected i32",
       "invalid type: floating point `1000.0`, expected u32", "invalid type: floating point `1000.0`, expected i64",
       "invalid type: floating point `1000.0`, expected u64"},
      {R"("x")", "invalid type: string \"x\", expected i32", "invalid type: string \"x\", expected u32",
       "invalid type: string \"x\", expected i64", "invalid type: string \"x\", expected u64"},
      {"null", "invalid type: null, expected i32", "invalid type: null, expected u32",
       "invalid type: null, expected i64", "invalid type: null, expected u64"},
      {"true", "invalid type: boolean `true`, expected i32", "invalid type: boolean `true`, expected u32",
       "invalid type: boolean `true`, expected i64", "invalid type: boolean `true`, expected u64"},
      {"[1]", "invalid type: sequence, expected i32", "invalid type: sequence, expected u32",
       "invalid type: sequence, expected i64", "invalid type: sequence, expected u64"},
      {"{}", "invalid type: map, expected i32", "invalid type: map, expected u32", "invalid type: map, expected i64",
       "invalid type: map, expected u64"},
  };
  // Each text is parsed anew for each reader, so one row checks all four widths independently.
  for (const auto& c : cases) {
    EXPECT_EQ(read_text(c.text, read_i32), c.i32) << c.text;
    EXPECT_EQ(read_text(c.text, read_u32), c.u32) << c.text;
    EXPECT_EQ(read_text(c.text, read_i64), c.i64) << c.text;
    EXPECT_EQ(read_text(c.text, read_u64), c.u64) << c.text;
  }
}

// Parsed non-negative numbers are unsigned, but values built in code may be stored either way. The
// readers must therefore judge the number itself and not its stored signedness: signed 7 is a
// valid u32 and unsigned 7 a valid i32.
TEST(ReadIntegers, AcceptValuesBuiltInCode) {
  // Values built from signed C++ integers are stored as signed even when >= 0.
  EXPECT_EQ(read_u32(Json(std::int64_t{7})).value(), 7u);
  EXPECT_EQ(read_i32(Json(std::uint64_t{7})).value(), 7);
  EXPECT_EQ(read_u64(Json(-3)).error(), "invalid value: integer `-3`, expected u64");
}

TEST(ReadOthers, TypeTable) {
  struct Case {
    const char* text;
    const char* string;
    const char* boolean;
  };
  const Case cases[] = {
      {R"("hi")", "ok:hi", "invalid type: string \"hi\", expected a boolean"},
      {R"("a\"b\\c\nd\te\u0001")", "ok:a\"b\\c\nd\te\x01",
       R"(invalid type: string "a\"b\\c\nd\te\u{1}", expected a boolean)"},
      {"true", "invalid type: boolean `true`, expected a string", "ok:true"},
      {"false", "invalid type: boolean `false`, expected a string", "ok:false"},
      {"null", "invalid type: null, expected a string", "invalid type: null, expected a boolean"},
      {"12", "invalid type: integer `12`, expected a string", "invalid type: integer `12`, expected a boolean"},
      {"-0.25", "invalid type: floating point `-0.25`, expected a string",
       "invalid type: floating point `-0.25`, expected a boolean"},
      {"[]", "invalid type: sequence, expected a string", "invalid type: sequence, expected a boolean"},
      {"{}", "invalid type: map, expected a string", "invalid type: map, expected a boolean"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_text(c.text, read_string), c.string) << c.text;
    EXPECT_EQ(read_text(c.text, read_bool), c.boolean) << c.text;
  }
}

TEST(DescribeJsonValue, NamesEveryKind) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<std::pair<Json, std::string>> cases = {
      {Json(nullptr), "null"},
      {Json(true), "boolean `true`"},
      {Json(std::int64_t{-3}), "integer `-3`"},
      {Json(std::uint64_t{18446744073709551615u}), "integer `18446744073709551615`"},
      {Json(1.5), "floating point `1.5`"},
      {Json(1.0), "floating point `1.0`"},
      {Json(-0.0), "floating point `-0.0`"},
      {Json(1e21), "floating point `1e21`"},
      {Json(1.5e-7), "floating point `1.5e-7`"},
      {Json(18446744073709551616.0), "floating point `1.8446744073709552e19`"},
      {Json(std::nan("")), "floating point `NaN`"},
      {Json(-inf), "floating point `-inf`"},
      {Json(std::string("q\"\\\n\r\t") + '\0' + "\x1f\x7f \xC3\xA9"),
       R"(string "q\"\\\n\r\t\0\u{1f}\u{7f} )" "\xC3\xA9\""},
      {Json::array({1}), "sequence"},
      {Json::object({{"a", 1}}), "map"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(describe_json_value(value), text) << text;
}

// Unlike the integer readers, read_f64 takes both integers and floats. Numeric text and null are
// still refused.
TEST(ReadOthers, F64AcceptsAnyNumber) {
  EXPECT_EQ(read_f64(*parse_strict("1")).value(), 1.0);
  EXPECT_EQ(read_f64(*parse_strict("-7")).value(), -7.0);
  EXPECT_EQ(read_f64(*parse_strict("0.5")).value(), 0.5);
  // 2^64 is a power of two, so the double kept by the parser is exact and can be compared with ==.
  EXPECT_EQ(read_f64(*parse_strict("18446744073709551616")).value(), 18446744073709551616.0);
  EXPECT_EQ(read_f64(*parse_strict("\"1\"")).error(), "invalid type: string \"1\", expected f64");
  EXPECT_EQ(read_f64(Json(nullptr)).error(), "invalid type: null, expected f64");
}

TEST(Writer, ExactBytes) {
  struct Case {
    const char* name;
    Json value;
    const char* pretty;
    const char* compact;
  };
  Json settings = Json::object();
  settings["mode"] = "local";
  settings["volume"] = 0.02;
  settings["tags"] = Json::array({"a", 1, true, nullptr});
  // Empty containers must be created as array or object explicitly, since a default Json is null
  // and would be written as null.
  settings["empty_list"] = Json::array();
  settings["empty_map"] = Json::object();
  // The object inside the array is empty: the pretty form gives it a line of its own as an element
  // but writes it as {} without a break inside.
  settings["nested"] = Json::object({{"z", 1}, {"a", Json::array({Json::object()})}});
  const double inf = std::numeric_limits<double>::infinity();
  // Pretty output indents by two spaces and ends without a newline; empty containers stay on one
  // line in both forms. Infinities and NaN have no JSON form and become null, so they do not
  // survive a round trip. DEL is written raw, unlike in error messages, and an ill-formed byte
  // such as 0xFF becomes U+FFFD. Some literals are split, as in "a\xFF" "b", because a hex escape
  // would otherwise take the following b as another digit.
  const Case cases[] = {
      {"document", settings,
       "{\n"
       "  \"mode\": \"local\",\n"
       "  \"volume\": 0.02,\n"
       "  \"tags\": [\n"
       "    \"a\",\n"
       "    1,\n"
       "    true,\n"
       "    null\n"
       "  ],\n"
       "  \"empty_list\": [],\n"
       "  \"empty_map\": {},\n"
       "  \"nested\": {\n"
       "    \"z\": 1,\n"
       "    \"a\": [\n"
       "      {}\n"
       "    ]\n"
       "  }\n"
       "}",
       R"({"mode":"local","volume":0.02,"tags":["a",1,true,null],"empty_list":[],"empty_map":{},"nested":{"z":1,"a":[{}]}})"},
      {"empty object", Json::object(), "{}", "{}"},
      {"empty array", Json::array(), "[]", "[]"},
      {"null", Json(nullptr), "null", "null"},
      {"negative integer", Json(-42), "-42", "-42"},
      {"u64 max", Json(std::uint64_t{18446744073709551615u}), "18446744073709551615", "18446744073709551615"},
      {"infinity", Json(inf), "null", "null"},
      {"NaN in array", Json::array({std::nan(""), -inf}), "[\n  null,\n  null\n]", "[null,null]"},
      {"escapes", Json("q\" b\\ \b\f\n\r\t \x01\x1f\x7f /"), R"("q\" b\\ \b\f\n\r\t \u0001\u001f)" "\x7f" R"( /")",
       R"("q\" b\\ \b\f\n\r\t \u0001\u001f)" "\x7f" R"( /")"},
      {"non-ASCII raw", Json("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"",
       "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\""},
      {"ill-formed UTF-8 replaced", Json("a\xFF" "b"), "\"a\xEF\xBF\xBD" "b\"", "\"a\xEF\xBF\xBD" "b\""},
      {"escaped key", Json::object({{"a\"b", 1}}), "{\n  \"a\\\"b\": 1\n}", R"({"a\"b":1})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(write_pretty(c.value), c.pretty) << c.name;
    EXPECT_EQ(write_compact(c.value), c.compact) << c.name;
  }
}

TEST(Writer, FloatsShortestRoundTripWithFractionOrExponent) {
  struct Case {
    double value;
    const char* text;
  };
  // Plain notation is used from 1e-5 up to just below 1e16 and an exponent outside that range:
  // 1e15 is written out with ".0", 1e16 is not; 0.00001 is plain, 1e-6 is not. The digits are the
  // fewest that read back to the same double, so 0.1 + 0.2 needs 17 of them.
  const Case cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.0, "1.0"},
      {-1.0, "-1.0"},
      {100.0, "100.0"},
      {0.02, "0.02"},
      {static_cast<double>(0.02f), "0.019999999552965164"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1234.5, "1234.5"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1.5e16, "1.5e16"},
      {123456789012345680.0, "1.2345678901234568e17"},
      {1e21, "1e21"},
      {0.00001, "0.00001"},
      {0.000123, "0.000123"},
      {1e-6, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {-2.5e-10, "-2.5e-10"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {5e-324, "5e-324"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(write_compact(Json(c.value)), c.text) << c.text;
    auto back = parse_strict(c.text);
    ASSERT_TRUE(back.has_value()) << c.text;
    // This is what the forced fraction or exponent is for: if 1.0 were written as 1, it would come
    // back as an integer and the integer readers would accept it.
    EXPECT_TRUE(back->is_number_float()) << c.text;
    // 0.0 == -0.0 is true, so the sign of zero is covered by the text comparison above and not by
    // this one.
    EXPECT_EQ(back->get<double>(), c.value) << c.text;
  }
}

// The float 0.02f is not the double nearest to 0.02, and widening keeps its exact value, hence the
// long text where the double 0.02 gives "0.02". 0.5 and 1.0 are exact in both widths and stay
// short.
TEST(Writer, F32IsWrittenAsItsWidenedDouble) {
  EXPECT_EQ(write_compact(Json(static_cast<double>(0.02f))), "0.019999999552965164");
  EXPECT_EQ(write_compact(Json(static_cast<double>(0.5f))), "0.5");
  EXPECT_EQ(write_compact(Json(static_cast<double>(1.0f))), "1.0");
}

TEST(SortedKeys, OrdersEveryObjectByKeyBytes) {
  struct Case {
    const char* name;
    const char* in;
    const char* out;
  };
  // Keys compare by byte value: B (0x42) comes before a (0x61), and é (first byte 0xC3) after all
  // ASCII letters. "a_b" comes before "ab" because _ is 0x5F and b is 0x62, and "a" comes first of
  // these as their prefix. Arrays keep the order of their elements, but objects inside them are
  // sorted too.
  const Case cases[] = {
      {"flat", R"({"rms":0.5,"peak":1,"at_ms":3})", R"({"at_ms":3,"peak":1,"rms":0.5})"},
      {"bytes, not letters", "{\"b\":1,\"\xC3\xA9\":2,\"B\":3,\"a_b\":4,\"a\":5,\"ab\":6}",
       "{\"B\":3,\"a\":5,\"a_b\":4,\"ab\":6,\"b\":1,\"\xC3\xA9\":2}"},
      {"nested objects and arrays", R"({"z":{"y":1,"x":[{"d":1,"c":2},3]},"a":[]})",
       R"({"a":[],"z":{"x":[{"c":2,"d":1},3],"y":1}})"},
      {"not an object", R"([{"b":1,"a":2}])", R"([{"a":2,"b":1}])"},
      {"scalar", "7", "7"},
  };
  for (const auto& c : cases) {
    auto v = parse_strict(c.in);
    ASSERT_TRUE(v.has_value()) << c.name << ": " << v.error();
    // The comparison uses written text because that shows the order of the members directly.
    EXPECT_EQ(write_compact(sorted_keys(*v)), c.out) << c.name;
  }
}

TEST(Writer, PrettyOutputReadsBackEqual) {
  // The document mixes signed, unsigned and float numbers, null, an escaped newline, a non-ASCII
  // letter and empty containers, so each takes part in the round trip.
  auto doc = parse_strict(R"({"a":[1,-2,3.25,{"b":null,"c":"\u00e9\n"}],"d":{},"e":[],"f":1e300})");
  ASSERT_TRUE(doc.has_value());
  for (const auto& text : {write_pretty(*doc), write_compact(*doc)}) {
    auto back = parse_strict(text);
    ASSERT_TRUE(back.has_value()) << text;
    EXPECT_EQ(*back, *doc);
    // Json equality compares numbers by value, so 1 read back as 1.0 would pass the check before
    // this one. Comparing the written text as well catches such a change of type.
    EXPECT_EQ(write_pretty(*back), write_pretty(*doc));
  }
}

}  // namespace
}  // namespace kavo::util
