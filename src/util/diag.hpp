// Diagnostics: one tagged line on standard error per call, never interleaved.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kavo::util {

// Writes `line` and a newline to stderr in one write. The caller opens the
// line with its bracketed tag ("[hotkey] ...").
void diag(std::string_view line);

// Longest outside value a diagnostic line quotes whole.
inline constexpr std::size_t kDiagValueMax = 200;

// An outside value (a name, an id, a path, an address, a frame's text) as a line quotes
// it: one longer than kDiagValueMax bytes is cut to its first bytes up to that many
// (whole UTF-8 characters) followed by "... (N bytes)"; control characters of what is
// kept become \n, \r, \t or \xNN, so the line stays one line.
std::string diag_value(std::string_view value);

}  // namespace kavo::util
