// The native end of the page bridge: every message a page posts is checked
// (token, window, origin, grants) and then runs a component operation or goes to
// the command dispatcher; answers go back into that page.
#pragma once

#include <memory>
#include <string_view>

#include "platform/gtk/gtk_app.hpp"
#include "platform/shell/command_call.hpp"

namespace kavo::platform::gtk {

// The reply of one page call: takes the first answer only, marshals it to the UI
// thread and into the page; a reply dropped unanswered rejects the call.
Reply make_page_reply(GtkApp& app, const std::shared_ptr<GtkShellWindow>& window, std::string id, std::string name);

// Handles one posted message of `window`'s page (UI thread).
void handle_page_message(GtkApp& app, const std::shared_ptr<GtkShellWindow>& window, std::string_view text);

}  // namespace kavo::platform::gtk
