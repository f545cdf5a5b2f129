// The script injected at document start into the top frame of the app's page
// windows: it defines window.__KAVO_SHELL__ (invoke, listen, emit, emitTo, convertFileSrc) and the
// hidden window.__KAVO_SHELL_IPC__ through which the shell answers and delivers events.
#pragma once

#include <string>
#include <string_view>

namespace kavo::platform::gtk {

// The bridge for one window; `token` is that window's secret, sent with every message.
std::string bridge_script(std::string_view token);

}  // namespace kavo::platform::gtk
