// Reading JSON records member by member, with errors worded the way the readers
// of stored files and command arguments word them ("missing field `x`",
// "field `x`: invalid type: ...", "unknown variant `y`").
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/json.hpp"

namespace kavo::util {

// A value read, or the reader's error text.
template <class T>
using Read = std::expected<T, std::string>;

// How a reader's errors read. A stored record names the member an error sits in
// ("field `game_id`: ...") and a wrongly typed value by its kind only ("string");
// a command argument passes a member's error through as it is and shows the value
// ("string \"x\"", as describe_json_value).
struct RecordStyle {
  bool name_fields = true;
  bool show_values = false;
};
inline constexpr RecordStyle kStoredRecord{};
inline constexpr RecordStyle kCommandArgument{false, true};

// Declares `var` as the result of `expr` (a Read<T>) and returns its error from the
// enclosing function when there is one.
#define KAVO_TRY(var, expr) \
  auto var = (expr);        \
  if (!var) return std::unexpected(std::move(var).error())

// The kind of a value: "null", "boolean", "integer", "floating point", "string",
// "sequence", "map".
std::string json_type_name(const Json& v);

// "invalid type: <v>, expected <expected>", with <v> as json_type_name or, under
// show_values, as describe_json_value.
std::string invalid_type(const Json& v, std::string_view expected, RecordStyle style = kStoredRecord);

// "missing field `<key>`".
std::string missing_field(std::string_view key);

// "field `<key>`: <error>" under name_fields, else `error` unchanged.
std::string field_error(std::string_view key, std::string_view error, RecordStyle style = kStoredRecord);

// "unknown variant `<text>`", followed by ", expected <expected>" when one is given.
std::string unknown_variant(std::string_view text, std::string_view expected = {});

// `v` when it is an object, else invalid_type(v, "struct <record>").
Read<const Json*> object(const Json& v, std::string_view record, RecordStyle style = kStoredRecord);

// Null is no value; anything else is read with `reader` (its error unchanged).
template <class F>
auto nullable(const Json& v, F reader) -> Read<std::optional<typename decltype(reader(v))::value_type>> {
  using T = typename decltype(reader(v))::value_type;
  if (v.is_null()) return std::optional<T>{};
  auto r = reader(v);
  if (!r) return std::unexpected(std::move(r).error());
  return std::optional<T>{std::move(*r)};
}

// Member `key` of the object `obj`, read with `reader`; absent is missing_field(key).
template <class F>
auto required(const Json& obj, std::string_view key, F reader, RecordStyle style = kStoredRecord)
    -> decltype(reader(obj)) {
  auto it = obj.find(key);
  if (it == obj.end()) return std::unexpected(missing_field(key));
  auto r = reader(*it);
  if (!r) return std::unexpected(field_error(key, r.error(), style));
  return r;
}

// Member `key` of `obj`, read with `reader`; absent or null is no value.
template <class F>
auto optional(const Json& obj, std::string_view key, F reader, RecordStyle style = kStoredRecord)
    -> Read<std::optional<typename decltype(reader(obj))::value_type>> {
  using T = typename decltype(reader(obj))::value_type;
  auto it = obj.find(key);
  if (it == obj.end()) return std::optional<T>{};
  auto r = nullable(*it, reader);
  if (!r) return std::unexpected(field_error(key, r.error(), style));
  return r;
}

// Member `key` of `obj` as a list of elements read with `element`. Absent is empty;
// null or any other non-array is invalid_type(.., "a sequence"); the first element
// that fails fails the list.
template <class F>
auto list(const Json& obj, std::string_view key, F element, RecordStyle style = kStoredRecord)
    -> Read<std::vector<typename decltype(element(obj))::value_type>> {
  std::vector<typename decltype(element(obj))::value_type> out;
  auto it = obj.find(key);
  if (it == obj.end()) return out;
  if (!it->is_array()) return std::unexpected(field_error(key, invalid_type(*it, "a sequence", style), style));
  out.reserve(it->size());
  for (const auto& e : *it) {
    auto r = element(e);
    if (!r) return std::unexpected(field_error(key, r.error(), style));
    out.push_back(std::move(*r));
  }
  return out;
}

// An enumeration value from its text `text`: `from_text` answers the value or nullopt;
// nullopt is unknown_variant(text, expected).
template <class F>
auto variant_of_text(std::string_view text, F from_text, std::string_view expected = {})
    -> Read<typename decltype(from_text(text))::value_type> {
  if (auto value = from_text(text)) return std::move(*value);
  return std::unexpected(unknown_variant(text, expected));
}

// An enumeration value written as a JSON string (read_string's error otherwise).
template <class F>
auto variant_of(const Json& v, F from_text, std::string_view expected = {})
    -> Read<typename decltype(from_text(std::string_view{}))::value_type> {
  auto text = read_string(v);
  if (!text) return std::unexpected(std::move(text).error());
  return variant_of_text(*text, from_text, expected);
}

}  // namespace kavo::util
