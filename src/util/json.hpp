// Strict JSON documents: the reader refuses what a lenient parser lets through,
// the writer produces the exact pretty form the settings files use.
#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "util/json_fwd.hpp"

namespace kavo::util {

// Parses exactly one JSON value with only white space around it.
// Refuses a UTF-8 byte-order mark, a duplicate key in any object, invalid UTF-8
// and trailing text (a NUL byte and what follows it too). Integer lexemes stay
// integers, fraction/exponent lexemes stay floats (so a reader can refuse "1.0"
// where an integer is declared).
// An integer lexeme outside the i64/u64 ranges becomes the nearest float, so
// integer reads refuse it ("invalid type: floating point `1.8446744073709552e19`");
// a number beyond the float range ("1e400") is refused. Nesting deeper than 127 arrays/objects is refused. Errors read
// "<description> at line <L> column <C>" ("trailing characters at line 1 column 5").
// How the reader treats a key repeated within one object.
enum class DuplicateKeys { Refuse, LastWins };
std::expected<Json, std::string> parse_strict(std::string_view text, DuplicateKeys duplicates = DuplicateKeys::Refuse);

// Typed reads of one value. The error text is the detail the dispatcher puts
// into its invalid-argument message ("invalid type: ..., expected ...").
std::expected<std::string, std::string> read_string(const Json& v);
std::expected<bool, std::string> read_bool(const Json& v);
std::expected<double, std::string> read_f64(const Json& v);  // any number
std::expected<std::int32_t, std::string> read_i32(const Json& v);
std::expected<std::int64_t, std::string> read_i64(const Json& v);
std::expected<std::uint32_t, std::string> read_u32(const Json& v);
std::expected<std::uint64_t, std::string> read_u64(const Json& v);

// How those errors name a value: "null", "boolean `true`", "integer `-3`",
// "floating point `1.5`" (shortest round-trip text, as the writer's), "string \"a\\n\""
// (escaped for reading), "sequence", "map".
std::string describe_json_value(const Json& v);

// Pretty form: 2-space indent, ": " after keys, members in stored order,
// empty containers as [] / {}, no final newline, non-finite floats as null,
// floats as shortest round-trip text that always carries a fraction or exponent.
std::string write_pretty(const Json& v);
// Compact form (no white space), same number rules.
std::string write_compact(const Json& v);

// `v` with the members of every object, nested ones too, in ascending byte
// order of their keys: the order of payloads assembled at run time.
Json sorted_keys(const Json& v);

}  // namespace kavo::util
