// Diagnostics: one tagged line on standard error per call, never interleaved.
#pragma once

#include <string_view>

namespace kavo::util {

// Writes `line` and a newline to stderr in one write. The caller opens the
// line with its bracketed tag ("[hotkey] ...").
void diag(std::string_view line);

}  // namespace kavo::util
