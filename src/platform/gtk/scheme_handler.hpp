// Desktop registration of a URL scheme: a .desktop entry that starts the program
// with the URL, made the default handler of x-scheme-handler/<scheme>.
#pragma once

#include <string_view>

#include "platform/shell/app_context.hpp"

namespace kavo::platform::gtk {

// Writes "<identifier>.<scheme>-handler.desktop" under $XDG_DATA_HOME/applications
// and asks xdg-mime (xdg-utils) to make it the scheme's default handler; an error when
// the entry cannot be written or xdg-mime is missing or fails.
shell::Status register_url_scheme_handler(std::string_view scheme, const shell::Identity& identity);

}  // namespace kavo::platform::gtk
