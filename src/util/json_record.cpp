/*
 * Builds the error texts of the record readers, which the templates in the header combine with the
 * values they read. RecordStyle decides whether a member is named and whether a value is shown or
 * only its kind.
 */
#include "util/json_record.hpp"

namespace kavo::util {

std::string json_type_name(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer";
    case Json::value_t::number_float: return "floating point";
    case Json::value_t::string: return "string";
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    // Binary and discarded values, which parse_strict does not produce.
    default: return "value";
  }
}

std::string invalid_type(const Json& v, std::string_view expected, RecordStyle style) {
  // For the integer 5 a stored record's error says "integer", a command argument's says "integer
  // `5`".
  return "invalid type: " + (style.show_values ? describe_json_value(v) : json_type_name(v)) + ", expected " +
         std::string(expected);
}

std::string missing_field(std::string_view key) { return "missing field `" + std::string(key) + "`"; }

std::string field_error(std::string_view key, std::string_view error, RecordStyle style) {
  if (!style.name_fields) return std::string(error);
  return "field `" + std::string(key) + "`: " + std::string(error);
}

std::string unknown_variant(std::string_view text, std::string_view expected) {
  std::string out = "unknown variant `" + std::string(text) + "`";
  if (!expected.empty()) out += ", expected " + std::string(expected);
  return out;
}

Read<const Json*> object(const Json& v, std::string_view record, RecordStyle style) {
  if (!v.is_object()) return std::unexpected(invalid_type(v, "struct " + std::string(record), style));
  // The pointer borrows v, so v must outlive it.
  return &v;
}

}  // namespace kavo::util
