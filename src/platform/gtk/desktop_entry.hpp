// Desktop registration of a URL scheme: a .desktop entry that starts the program
// with the URL, made the default handler of x-scheme-handler/<scheme>.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/shell/app_context.hpp"

namespace kavo::platform::gtk {

// Scheme names: a letter, then letters, digits, "+", "-" or ".".
bool is_valid_scheme_name(std::string_view scheme);

// The text of the .desktop entry that opens `scheme` URLs with `executable`.
std::string desktop_entry_text(const std::filesystem::path& executable, std::string_view scheme,
                               std::string_view product_name);

// Writes "<identifier>.<scheme>-handler.desktop" under $XDG_DATA_HOME/applications
// and asks xdg-mime to make it the scheme's default handler.
shell::Status register_url_scheme_handler(std::string_view scheme, const shell::Identity& identity);

}  // namespace kavo::platform::gtk
