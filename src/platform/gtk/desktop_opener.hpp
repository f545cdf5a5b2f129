// Links handed to the desktop's application for their scheme (GIO's MIME database),
// with that application's output kept away from ours: a link may carry a secret.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace kavo::platform::gtk {

// Starts the default application for the scheme of `uri` with `uri` as its one argument,
// its standard streams on /dev/null. Fails with "no application is set to open <scheme>
// links" when none is, or with the launch error (whose text never holds `uri`).
std::expected<void, std::string> open_with_desktop(std::string_view uri);

}  // namespace kavo::platform::gtk
