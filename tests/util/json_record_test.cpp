/*
 * Checks the record-reading helpers through a small sample record, Box, with a required text, an
 * optional number, a variant and a list of nested Items. A JSON text goes through parse_strict,
 * then read_box, and outcome flattens the result or the error into one string that the tables
 * compare. The same reader runs in two styles: kStoredRecord names the field an error came from,
 * while kCommandArgument passes the inner error on unchanged. The last tests call the smaller
 * helpers directly.
 */
#include "util/json_record.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kavo::util {
namespace {

enum class Color { Red, Blue };

// Matching is exact and case-sensitive, so "Red" and " red" give nullopt, which variant_of reports
// as an unknown variant.
std::optional<Color> color_from_text(std::string_view text) {
  if (text == "red") return Color::Red;
  if (text == "blue") return Color::Blue;
  return std::nullopt;
}

struct Item {
  std::uint32_t n = 0;
};

struct Box {
  std::string name;
  std::optional<std::uint64_t> size;
  Color color = Color::Red;
  std::vector<Item> items;
};

// KAVO_TRY hands an error straight back to the caller; on success the name still holds the wrapped
// result. That is why obj needs two dereferences to reach the object and n needs one.
Read<Item> read_item(const Json& v, RecordStyle style) {
  KAVO_TRY(obj, object(v, "Item", style));
  KAVO_TRY(n, required(**obj, "n", read_u32, style));
  return Item{*n};
}

// Fields are read in the order name, size, color, items, and the first failure ends the read. This
// order decides which error is reported: {"items":3,"color":0} yields the missing name, although
// both members present are wrong too.
Read<Box> read_box(const Json& v, RecordStyle style) {
  KAVO_TRY(obj, object(v, "Box", style));
  const Json& o = **obj;
  KAVO_TRY(name, required(o, "name", read_string, style));
  // An absent member and an explicit null both succeed with no value, so *size is itself a
  // std::optional. A value of the wrong type is still an error.
  KAVO_TRY(size, optional(o, "size", read_u64, style));
  KAVO_TRY(color, required(
                      o, "color", [](const Json& c) { return variant_of(c, color_from_text); }, style));
  // The lambda captures style so that nested Items report errors in the same way as the Box around
  // them. An absent list reads as empty, but a null one is refused.
  KAVO_TRY(items, list(o, "items", [style](const Json& e) { return read_item(e, style); }, style));
  return Box{std::move(*name), *size, *color, std::move(*items)};
}

// "ok name=<name> size=<size or -> color=<r|b> items=<n,...>" or "!<error>".
std::string outcome(std::string_view text, RecordStyle style) {
  auto doc = parse_strict(text);
  // Parse errors get "?" and reader errors "!", so a malformed text in a table cannot pass for an
  // expected reader error.
  if (!doc) return "?" + doc.error();
  auto box = read_box(*doc, style);
  if (!box) return "!" + box.error();
  std::string out = "ok name=" + box->name + " size=" + (box->size ? std::to_string(*box->size) : "-") +
                    " color=" + (box->color == Color::Red ? "r" : "b") + " items=";
  for (std::size_t i = 0; i < box->items.size(); ++i) out += (i ? "," : "") + std::to_string(box->items[i].n);
  return out;
}

TEST(JsonRecord, StoredRecordReadsAndNamesTheFieldOfEachError) {
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  // A nested error gathers one prefix per level: n = -1 in the second element gives "field
  // `items`: field `n`: ...", without the element's index. A missing field is named in its own
  // message and gets no second prefix at that level. Where a list or record was expected, this
  // style names just the kind found ("integer"); for scalar members the value is shown as well
  // ("integer `5`").
  const std::vector<Case> cases = {
      {"all members", R"({"name":"a","size":7,"color":"blue","items":[{"n":1},{"n":2}]})",
       "ok name=a size=7 color=b items=1,2"},
      {"optional and list absent", R"({"name":"a","color":"red"})", "ok name=a size=- color=r items="},
      {"null optional is absent", R"({"name":"a","size":null,"color":"red","items":[]})",
       "ok name=a size=- color=r items="},
      {"unknown members skipped", R"({"x":{"y":[1]},"name":"a","color":"red","items":[{"n":3,"z":null}]})",
       "ok name=a size=- color=r items=3"},
      {"missing required", R"({"color":"red"})", "!missing field `name`"},
      {"null required", R"({"name":null,"color":"red"})", "!field `name`: invalid type: null, expected a string"},
      {"wrong type", R"({"name":5,"color":"red"})", "!field `name`: invalid type: integer `5`, expected a string"},
      {"wrong type in optional", R"({"name":"a","size":"7","color":"red"})",
       "!field `size`: invalid type: string \"7\", expected u64"},
      {"unknown variant", R"({"name":"a","color":"Red"})", "!field `color`: unknown variant `Red`"},
      {"variant not text", R"({"name":"a","color":1})",
       "!field `color`: invalid type: integer `1`, expected a string"},
      {"list as null", R"({"name":"a","color":"red","items":null})",
       "!field `items`: invalid type: null, expected a sequence"},
      {"list as map", R"({"name":"a","color":"red","items":{}})",
       "!field `items`: invalid type: map, expected a sequence"},
      {"list as text", R"({"name":"a","color":"red","items":"abc"})",
       "!field `items`: invalid type: string, expected a sequence"},
      {"element not a record", R"({"name":"a","color":"red","items":[{"n":1},3]})",
       "!field `items`: invalid type: integer, expected struct Item"},
      {"nested missing field", R"({"name":"a","color":"red","items":[{}]})", "!field `items`: missing field `n`"},
      {"nested field error", R"({"name":"a","color":"red","items":[{"n":1},{"n":-1}]})",
       "!field `items`: field `n`: invalid value: integer `-1`, expected u32"},
      {"first error in reading order", R"({"items":3,"color":0})", "!missing field `name`"},
      {"not a record", "[]", "!invalid type: sequence, expected struct Box"},
      {"not a record: text", R"("box")", "!invalid type: string, expected struct Box"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome(c.text, kStoredRecord), c.expected);
  }
}

TEST(JsonRecord, CommandArgumentPassesMemberErrorsThroughAndShowsValues) {
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"all members", R"({"name":"a","color":"red","items":[{"n":4}]})", "ok name=a size=- color=r items=4"},
      {"missing required", R"({"name":"a"})", "!missing field `color`"},
      {"wrong type", R"({"name":true,"color":"red"})", "!invalid type: boolean `true`, expected a string"},
      {"unknown variant", R"({"name":"a","color":"green"})", "!unknown variant `green`"},
      {"list as text", R"({"name":"a","color":"red","items":"a\u0001"})",
       "!invalid type: string \"a\\u{1}\", expected a sequence"},
      {"list as float", R"({"name":"a","color":"red","items":2.5})",
       "!invalid type: floating point `2.5`, expected a sequence"},
      {"nested field error", R"({"name":"a","color":"red","items":[{"n":"2"}]})",
       "!invalid type: string \"2\", expected u32"},
      {"nested missing field", R"({"name":"a","color":"red","items":[{}]})", "!missing field `n`"},
      {"not a record", R"("box")", "!invalid type: string \"box\", expected struct Box"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome(c.text, kCommandArgument), c.expected);
  }
}

TEST(JsonRecord, VariantTextsAndTheirExpectation) {
  // An empty expected text leaves out the ", expected ..." part of the message; any other text is
  // appended word for word. A value that is not a string fails earlier, with a type error that
  // does not use this text.
  auto read = [](const Json& v, std::string_view expected) -> std::string {
    auto c = variant_of(v, color_from_text, expected);
    if (!c) return "!" + c.error();
    return *c == Color::Red ? "red" : "blue";
  };
  EXPECT_EQ(read(Json("blue"), ""), "blue");
  EXPECT_EQ(read(Json("pink"), ""), "!unknown variant `pink`");
  EXPECT_EQ(read(Json("pink"), "`red` or `blue`"), "!unknown variant `pink`, expected `red` or `blue`");
  EXPECT_EQ(read(Json(""), "one of `red`, `blue`"), "!unknown variant ``, expected one of `red`, `blue`");
  EXPECT_EQ(read(Json(nullptr), "`red` or `blue`"), "!invalid type: null, expected a string");
  EXPECT_EQ(variant_of_text("red", color_from_text).value(), Color::Red);
  // The leading space is kept, both in the comparison and in the message; nothing is trimmed.
  EXPECT_EQ(variant_of_text(" red", color_from_text, "x").error(), "unknown variant ` red`, expected x");
}

TEST(JsonRecord, NullableReadsNullAsNoValueAndKeepsTheReadersError) {
  // The outer result tells success from error and the inner optional tells null from a value, so
  // null is a success that holds nullopt.
  EXPECT_EQ(nullable(Json(nullptr), read_string).value(), std::nullopt);
  EXPECT_EQ(nullable(Json("x"), read_string).value(), std::optional<std::string>("x"));
  EXPECT_EQ(nullable(Json(1), read_string).error(), "invalid type: integer `1`, expected a string");
}

TEST(JsonRecord, TypeNames) {
  struct Case {
    const char* text;
    const char* kind;
  };
  // Both signs share the name "integer", although the parser stores -3 as signed and 3 as
  // unsigned.
  const Case cases[] = {{"null", "null"},   {"false", "boolean"},         {"-3", "integer"},
                        {"3", "integer"},   {"1.5", "floating point"},    {"\"s\"", "string"},
                        {"[1]", "sequence"}, {"{\"a\":1}", "map"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(json_type_name(parse_strict(c.text).value()), c.kind);
  }
}

}  // namespace
}  // namespace kavo::util
