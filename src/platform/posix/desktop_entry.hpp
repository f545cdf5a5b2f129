// The .desktop entry that starts the program with a URL of its scheme.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kavo::platform::posix {

// Scheme names: a letter, then letters, digits, "+", "-" or ".".
bool is_valid_scheme_name(std::string_view scheme);

// The text of the .desktop entry that opens `scheme` URLs with `executable`.
std::string desktop_entry_text(const std::filesystem::path& executable, std::string_view scheme,
                               std::string_view product_name);

}  // namespace kavo::platform::posix
