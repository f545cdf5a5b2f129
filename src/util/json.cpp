/*
 * Turns JSON text into Json values, reads typed values out of them and writes them back as text.
 * parse_strict runs the library's SAX parser over a CountingIter, and StrictBuilder assembles the
 * tree from its events. Iterator and builder share one cursor, so a fault the builder finds itself
 * gets a position too. A failed parse leaves a Failure, which at_position turns into the message
 * with line and column. Typed readers name a refused value through describe_json_value, which
 * shares format_double with the writer.
 */
#include "util/json.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "util/text.hpp"

namespace kavo::util {

namespace {

// Nesting deeper than this is refused, so a hostile document cannot exhaust
// the stack of the recursive writer or of code walking the value.
constexpr std::size_t kMaxDepth = 127;

// ---------------------------------------------------------------------------
// Number and string texts shared by the writer and the reader's messages.

// Shortest round-trip text of a finite double, laid out like ryu: plain
// decimal for decimal exponents in [-5, 16), scientific ("1e21", "1.5e-7")
// outside, always with a fraction or an exponent.
std::string format_double(double d) {
  // The value must be finite: the text of an infinity or NaN has no 'e' to split at. Both callers
  // test for that first.
  std::string out;
  // signbit rather than d < 0, since -0.0 compares equal to zero and would lose its sign; it comes
  // out as "-0.0".
  if (std::signbit(d)) {
    out.push_back('-');
    d = -d;
  }
  if (d == 0.0) {
    out += "0.0";
    return out;
  }
  // Without a precision, to_chars gives the fewest digits that read back to the same double:
  // 1234.5 gives "1.2345e+03", from which digits becomes "12345" and exp10 becomes 3.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  auto epos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, epos)) {
    if (c != '.') digits.push_back(c);
  }
  int exp10 = 0;
  // from_chars does not accept a leading '+', so it is stepped over; a '-' is left for it to read.
  std::from_chars(sci.data() + epos + 1 + (sci[epos + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exp10);
  const int length = static_cast<int>(digits.size());
  // For 1234.5 length is 5, kk is 4 and k is -1: the decimal point falls after the fourth digit,
  // giving "1234.5" in the second branch below.
  const int kk = exp10 + 1;  // value = 0.digits * 10^kk
  const int k = kk - length;  // value = digits * 10^k
  // Whole numbers: 1e15 has kk 16 and k 15, so it becomes 1, fifteen zeros and ".0", which reads
  // back as a float. 1e16 has kk 17 and goes to the scientific branch.
  if (k >= 0 && kk <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= 16) {
    out += digits.substr(0, static_cast<std::size_t>(kk));
    out.push_back('.');
    out += digits.substr(static_cast<std::size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    // 1.5e-5 has digits "15" and kk -4, giving "0.000015"; 1.5e-6 has kk -5 and goes to the
    // scientific branch.
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += digits;
  } else {
    out.push_back(digits[0]);
    if (length > 1) {
      out.push_back('.');
      out += digits.substr(1);
    }
    out.push_back('e');
    out += std::to_string(kk - 1);
  }
  return out;
}

// A JSON string literal: only '"', '\\' and control characters are escaped;
// other characters are written as UTF-8. Ill-formed UTF-8 (only possible in
// values built in code) becomes U+FFFD so the output always reads back.
void write_string(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    // Only bytes below 0x80 reach the switch. For an ill-formed sequence just one byte is skipped,
    // so the next byte is tried as the start of a character of its own.
    if (c >= 0x80) {
      const std::size_t n = utf8_sequence_length(s, i);
      if (n == 0) {
        out += "\xEF\xBF\xBD";
        ++i;
      } else {
        out.append(s.substr(i, n));
        i += n;
      }
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
    ++i;
  }
  out.push_back('"');
}

// A string as the reader's messages quote it: double quotes with \" \\ \n
// \r \t \0 escaped and other control characters as \u{..}.
std::string quote_debug(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\u{";
          if (c >= 0x10) out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
          out += "}";
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
  return out;
}

// ---------------------------------------------------------------------------
// Writer

void write_value(std::string& out, const Json& v, bool pretty, int depth) {
  // Each level indents by two spaces: in {"a":[1]} the member stands at depth 1 with two spaces
  // and the 1 at depth 2 with four. In compact form this does nothing, so the cases below serve
  // both layouts.
  auto newline = [&](int d) {
    if (!pretty) return;
    out.push_back('\n');
    out.append(static_cast<std::size_t>(d) * 2, ' ');
  };
  switch (v.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      out += "null";
      break;
    case Json::value_t::boolean:
      out += v.get<bool>() ? "true" : "false";
      break;
    case Json::value_t::number_integer:
      out += std::to_string(v.get<std::int64_t>());
      break;
    case Json::value_t::number_unsigned:
      out += std::to_string(v.get<std::uint64_t>());
      break;
    case Json::value_t::number_float: {
      const double d = v.get<double>();
      out += std::isfinite(d) ? format_double(d) : "null";
      break;
    }
    case Json::value_t::string:
      write_string(out, v.get_ref<const std::string&>());
      break;
    case Json::value_t::binary: {
      // Not produced by the reader; written as an array of byte values.
      const auto& bin = v.get_binary();
      out.push_back('[');
      for (std::size_t i = 0; i < bin.size(); ++i) {
        if (i) out.push_back(',');
        newline(depth + 1);
        out += std::to_string(bin[i]);
      }
      if (!bin.empty()) newline(depth);
      out.push_back(']');
      break;
    }
    case Json::value_t::array: {
      out.push_back('[');
      // Besides placing the commas, this flag tells after the loop whether anything was written,
      // so an empty array stays "[]" in pretty form as well.
      bool first = true;
      for (const auto& e : v) {
        if (!first) out.push_back(',');
        first = false;
        newline(depth + 1);
        write_value(out, e, pretty, depth + 1);
      }
      if (!first) newline(depth);
      out.push_back(']');
      break;
    }
    case Json::value_t::object: {
      out.push_back('{');
      bool first = true;
      for (const auto& [key, val] : v.items()) {
        if (!first) out.push_back(',');
        first = false;
        newline(depth + 1);
        write_string(out, key);
        out += pretty ? ": " : ":";
        write_value(out, val, pretty, depth + 1);
      }
      if (!first) newline(depth);
      out.push_back('}');
      break;
    }
  }
}

// ---------------------------------------------------------------------------
// Strict reader

// Iterator over the input that publishes how far the lexer has read, so the
// builder can place errors it finds itself (duplicate keys, depth).
// The library's lexer takes a NUL byte where a token starts for the end of the
// input; it reads here as U+0001, which is refused wherever it stands (as a
// stray byte outside strings, as a control character inside them).
class CountingIter {
public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = char;

  CountingIter() = default;
  // The library copies iterators, so the position is published through a pointer to the caller's
  // variable: copies write to the same place, and that variable must outlive them. The end
  // iterator gets a null cursor and publishes nothing.
  CountingIter(const char* p, const char** cursor) : p_(p), cursor_(cursor) {}
  reference operator*() const { return *p_ == '\0' ? '\x01' : *p_; }
  CountingIter& operator++() {
    ++p_;
    if (cursor_) *cursor_ = p_;
    return *this;
  }
  CountingIter operator++(int) {
    CountingIter old = *this;
    ++*this;
    return old;
  }
  bool operator==(const CountingIter& o) const { return p_ == o.p_; }
  bool operator!=(const CountingIter& o) const { return p_ != o.p_; }

private:
  const char* p_ = nullptr;
  const char** cursor_ = nullptr;
};

struct Failure {
  std::string description;
  std::size_t offset = 0;  // bytes consumed when the fault was seen
};

std::string at_position(std::string_view text, const Failure& f) {
  const std::size_t end = std::min(f.offset, text.size());
  std::size_t line = 1, line_start = 0;
  for (std::size_t i = 0; i < end; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return f.description + " at line " + std::to_string(line) + " column " + std::to_string(end - line_start);
}

// Builds an ordered_json from SAX events and refuses repeated keys.
class StrictBuilder {
public:
  // Text and cursor are borrowed and must outlive the builder. The event handlers return true to
  // go on and false to stop the parse, and each false comes with failure_ filled in.
  StrictBuilder(std::string_view text, const char** cursor, DuplicateKeys duplicates)
      : text_(text), cursor_(cursor), duplicates_(duplicates) {}

  Json take() { return std::move(root_); }
  const Failure& failure() const { return failure_; }

  bool null() { return put(Json(nullptr)); }
  bool boolean(bool b) { return put(Json(b)); }
  bool number_integer(Json::number_integer_t v) { return put(Json(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return put(Json(v)); }
  // Integer lexemes beyond the 64-bit ranges arrive here too; they are kept as
  // the nearest double, so integer reads refuse them as floating point.
  bool number_float(Json::number_float_t v, const std::string& /*lexeme*/) { return put(Json(v)); }
  bool string(std::string& s) { return put(Json(std::move(s))); }
  bool binary(Json::binary_t&) { return fail_here("expected value"); }

  bool start_object(std::size_t) {
    if (!open(Json::object())) return false;
    frames_.back().keys.emplace();
    return true;
  }
  // Members are appended in place: the object's own lookup is a linear search,
  // the frame's index finds a repeated key.
  bool key(std::string& k) {
    Frame& f = frames_.back();
    auto& members = f.value->get_ref<Json::object_t&>();
    // The index copies the key and records the position the member is about to take, so this must
    // come before k is moved from.
    const auto [at, added] = f.keys->try_emplace(k, members.size());
    if (!added) {
      if (duplicates_ == DuplicateKeys::Refuse) return fail_here("duplicate key `" + k + "`");
      // LastWins keeps the place of the first occurrence and replaces its value:
      // {"a":1,"b":2,"a":3} becomes {"a":3,"b":2}.
      pending_ = &std::next(members.begin(), static_cast<std::ptrdiff_t>(at->second))->second;
      return true;
    }
    // Naming the vector base appends without a search for the key. The null holds the place until
    // the value arrives; the address is taken afterwards because appending may move the members.
    members.Container::emplace_back(std::move(k), nullptr);
    pending_ = &members.back().second;
    return true;
  }
  bool end_object() {
    frames_.pop_back();
    return true;
  }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_array() {
    frames_.pop_back();
    return true;
  }

  bool parse_error(std::size_t position, const std::string& last_token, const nlohmann::detail::exception& ex) {
    failure_ = describe(position, last_token, ex);
    return false;
  }

private:
  // One open container. Its value pointer leads into the tree under root_ and stays valid while
  // the frame exists, because only the innermost open container grows.
  struct Frame {
    Json* value;
    std::optional<std::unordered_map<std::string, std::size_t>> keys;  // objects only: key -> member index
  };

  bool fail_here(std::string description) {
    failure_ = {std::move(description), static_cast<std::size_t>(*cursor_ - text_.data())};
    return false;
  }

  // Puts a value at the root, at the end of the open array or into the member whose key came last.
  // The returned address lets open make a nested container the next target.
  Json* place(Json&& v) {
    if (frames_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Frame& top = frames_.back();
    if (top.value->is_array()) {
      top.value->push_back(std::move(v));
      return &top.value->back();
    }
    *pending_ = std::move(v);
    return pending_;
  }

  bool put(Json&& v) {
    place(std::move(v));
    return true;
  }

  bool open(Json&& container) {
    // Checked before the container is stored: 127 may be open at once, and the 128th opening
    // bracket is refused.
    if (frames_.size() >= kMaxDepth) return fail_here("recursion limit exceeded");
    Json* slot = place(std::move(container));
    frames_.push_back(Frame{slot, std::nullopt});
    return true;
  }

  const char* eof_description() const {
    if (frames_.empty()) return "EOF while parsing a value";
    return frames_.back().value->is_array() ? "EOF while parsing a list" : "EOF while parsing an object";
  }

  // Turns the library's message into a short description in the wording the
  // rest of the program reports ("expected value", "trailing characters").
  // Positions are where the fault was noticed, just past the offending token.
  Failure describe(std::size_t position, const std::string& last_token, const nlohmann::detail::exception& ex) const {
    const std::string what = ex.what();
    auto has = [&](std::string_view s) { return what.find(s) != std::string::npos; };
    const char last = last_token.empty() ? '\0' : last_token.back();
    const std::size_t at = std::min(position, text_.size());

    if (ex.id == 406) return {"number out of range", at};
    // This comes before the lexer faults because the message for a bad token after the document,
    // as in "null x", holds both phrases.
    if (has("; expected end of input")) return {"trailing characters", at};
    // "last read" marks a token the lexer itself refused; the tests after this block deal with a
    // valid token in the wrong place.
    if (has("; last read:")) {
      if (has("missing closing quote")) return {"EOF while parsing a string", text_.size()};
      if (has("control character")) return {"control character (\\u0000-\\u001F) found while parsing a string", at};
      if (has("ill-formed UTF-8")) return {"invalid unicode code point", at};
      if (has("must be followed by U+DC00")) return {"unexpected end of hex escape", at};
      if (has("must follow U+D800")) return {"lone leading surrogate in hex escape", at};
      if (has("'\\u' must be followed") || has("after backslash")) return {"invalid escape", at};
      if (has("invalid number")) return {"invalid number", at};
      // A misspelt true/false/null: the letters just before the fault.
      std::size_t b = at;
      while (b > 0 && is_letter(text_[b - 1])) --b;
      // For "trux" the fault is seen at offset 4, b walks back to 0 and finds 't', so the answer
      // is "expected ident".
      if (b < at && (text_[b] == 't' || text_[b] == 'f' || text_[b] == 'n')) return {"expected ident", at};
      return {"expected value", at};
    }
    if (has("unexpected end of input")) return {eof_description(), text_.size()};
    // The key and separator messages also contain "while parsing object", so they are tested
    // before it. A '}' where a key is due follows a comma, as in {"a":1,}.
    if (has("while parsing object key")) return {last == '}' ? "trailing comma" : "key must be a string", at};
    if (has("while parsing object separator")) return {"expected `:`", at};
    if (has("while parsing array")) return {"expected `,` or `]`", at};
    if (has("while parsing object")) return {"expected `,` or `}`", at};
    // A ']' where a value was due, as in [1,]. With no container open, a lone ']' is reported as
    // "expected value".
    if (last == ']' && !frames_.empty()) return {"trailing comma", at};
    return {"expected value", at};
  }

  static bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

  std::string_view text_;
  const char** cursor_;
  DuplicateKeys duplicates_;
  Json root_;
  std::vector<Frame> frames_;
  // Slot for the value of the latest key. Keys of a nested object overwrite it, which does no
  // harm: the outer object's next member brings its own key event.
  Json* pending_ = nullptr;
  Failure failure_;
};

// ---------------------------------------------------------------------------
// Typed reads

std::unexpected<std::string> invalid_type(const Json& v, std::string_view expected) {
  return std::unexpected("invalid type: " + describe_json_value(v) + ", expected " + std::string(expected));
}

// For a value of the right kind but out of range, where invalid_type is for the wrong kind: -3
// read as u32 gives "invalid value: integer `-3`, expected u32".
std::unexpected<std::string> invalid_value(const Json& v, std::string_view expected) {
  return std::unexpected("invalid value: " + describe_json_value(v) + ", expected " + std::string(expected));
}

// Converts only when the number fits T. Floats are refused even when whole, so 1.0 is an invalid
// type for the integer reads.
template <typename T>
std::expected<T, std::string> read_integer(const Json& v, std::string_view name) {
  // is_number_integer is true for unsigned numbers as well, so this branch must come first: read
  // as int64, values above 9223372036854775807 would change.
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return invalid_value(v, name);
    return static_cast<T>(u);
  }
  if (v.is_number_integer()) {
    const auto i = v.get<std::int64_t>();
    if constexpr (std::is_unsigned_v<T>) {
      // The sign is tested before the cast: -1 would turn into 18446744073709551615, which is
      // within the range of u64.
      if (i < 0 || static_cast<std::uint64_t>(i) > std::numeric_limits<T>::max()) return invalid_value(v, name);
    } else {
      if (i < std::numeric_limits<T>::min() || i > std::numeric_limits<T>::max()) return invalid_value(v, name);
    }
    return static_cast<T>(i);
  }
  return invalid_type(v, name);
}

}  // namespace

std::string describe_json_value(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      return "null";
    case Json::value_t::boolean:
      return v.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_integer:
      return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned:
      return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float: {
      const double d = v.get<double>();
      // NaN and the infinities are handled apart because format_double takes finite values only.
      if (std::isnan(d)) return "floating point `NaN`";
      if (std::isinf(d)) return d > 0 ? "floating point `inf`" : "floating point `-inf`";
      return "floating point `" + format_double(d) + "`";
    }
    case Json::value_t::string:
      return "string " + quote_debug(v.get_ref<const std::string&>());
    case Json::value_t::binary:
      return "byte array";
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
  }
  return "null";
}

std::expected<Json, std::string> parse_strict(std::string_view text, DuplicateKeys duplicates) {
  if (text.starts_with("\xEF\xBB\xBF")) {
    // The library would skip a byte-order mark silently.
    return std::unexpected(at_position(text, {"expected value", 1}));
  }
  // Must live until the parse ends, since both the iterator and the builder hold its address.
  const char* cursor = text.data();
  StrictBuilder builder(text, &cursor, duplicates);
  bool ok = false;
  try {
    ok = Json::sax_parse(CountingIter(text.data(), &cursor), CountingIter(text.data() + text.size(), nullptr),
                         &builder, nlohmann::detail::input_format_t::json, /*strict=*/true,
                         /*ignore_comments=*/false);
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  if (!ok) return std::unexpected(at_position(text, builder.failure()));
  return builder.take();
}

std::expected<std::string, std::string> read_string(const Json& v) {
  if (!v.is_string()) return invalid_type(v, "a string");
  return v.get<std::string>();
}

std::expected<bool, std::string> read_bool(const Json& v) {
  if (!v.is_boolean()) return invalid_type(v, "a boolean");
  return v.get<bool>();
}

std::expected<double, std::string> read_f64(const Json& v) {
  // Integers are accepted too and converted to a double, so 9007199254740993 reads as
  // 9007199254740992.
  if (!v.is_number()) return invalid_type(v, "f64");
  return v.get<double>();
}

std::expected<std::int32_t, std::string> read_i32(const Json& v) { return read_integer<std::int32_t>(v, "i32"); }
std::expected<std::int64_t, std::string> read_i64(const Json& v) { return read_integer<std::int64_t>(v, "i64"); }
std::expected<std::uint32_t, std::string> read_u32(const Json& v) { return read_integer<std::uint32_t>(v, "u32"); }
std::expected<std::uint64_t, std::string> read_u64(const Json& v) { return read_integer<std::uint64_t>(v, "u64"); }

Json sorted_keys(const Json& v) {
  if (v.is_array()) {
    Json out = Json::array();
    for (const auto& e : v) out.push_back(sorted_keys(e));
    return out;
  }
  if (!v.is_object()) return v;
  std::vector<const std::pair<const std::string, Json>*> members;
  members.reserve(v.size());
  for (const auto& m : v.get_ref<const Json::object_t&>()) members.push_back(&m);
  // std::string compares its characters as unsigned bytes.
  std::sort(members.begin(), members.end(), [](auto* a, auto* b) { return a->first < b->first; });
  Json out = Json::object();
  // Objects keep insertion order, so adding the keys in sorted order is what orders the result:
  // "B" (0x42) comes before "a" (0x61).
  for (const auto* m : members) out[m->first] = sorted_keys(m->second);
  return out;
}

std::string write_pretty(const Json& v) {
  std::string out;
  write_value(out, v, true, 0);
  return out;
}

std::string write_compact(const Json& v) {
  std::string out;
  write_value(out, v, false, 0);
  return out;
}

}  // namespace kavo::util
