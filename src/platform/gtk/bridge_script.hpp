// The script injected at document start into the top frame of the app's page
// windows: it defines window.__KAVO_SHELL__ (invoke, listen, emit, emitTo, convertFileSrc) and the
// hidden window.__KAVO_SHELL_IPC__ through which the shell answers and delivers events.
#pragma once

#include <string>
#include <string_view>

namespace kavo::platform::gtk {

// The bridge for one window; `token` is that window's secret, sent with every message.
std::string bridge_script(std::string_view token);

// The body of the one function the shell calls, with the argument `messages` (a batch of
// bridge messages as JSON text), to hand answers and events to a page. Its text never
// changes, so the page compiles it once however many batches it gets.
std::string_view delivery_body();

}  // namespace kavo::platform::gtk
