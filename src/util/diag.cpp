#include "util/diag.hpp"

#include <unistd.h>

#include <algorithm>
#include <string>

#include "util/atomic_file.hpp"
#include "util/text.hpp"

namespace kavo::util {

void diag(std::string_view line) {
  std::string buf;
  buf.reserve(line.size() + 1);
  buf.append(line);
  buf.push_back('\n');
  // One write keeps concurrent lines whole; a short write is continued.
  (void)write_all(STDERR_FILENO, buf);
}

std::string diag_value(std::string_view value) {
  std::string_view kept = value;
  if (value.size() > kDiagValueMax) {
    // Back off to the start of a character, so the cut leaves no stray byte.
    std::size_t end = 0;
    while (end < value.size()) {
      const std::size_t n = std::max<std::size_t>(utf8_sequence_length(value, end), 1);
      if (end + n > kDiagValueMax) break;
      end += n;
    }
    kept = value.substr(0, end);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(kept.size() + 24);
  for (char ch : kept) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c != 0x7F) {
      out.push_back(ch);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      out += "\\x";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  if (kept.size() < value.size()) out += "... (" + std::to_string(value.size()) + " bytes)";
  return out;
}

}  // namespace kavo::util
