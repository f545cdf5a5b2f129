/*
 * Opens a link by looking up the default application for its scheme and launching that with the
 * link as its single URI. A failure comes back as text, from which the link itself is kept out.
 */
#include "platform/gtk/desktop_opener.hpp"

#include <fcntl.h>
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <unistd.h>

#include "util/unique_fd.hpp"

namespace kavo::platform::gtk {

std::expected<void, std::string> open_with_desktop(std::string_view uri) {
  const auto colon = uri.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::unexpected(std::string("not an absolute URL"));
  const std::string scheme(uri.substr(0, colon));
  // The lookup returns a reference owned by this function, released after the launch on both
  // branches.
  GAppInfo* info = g_app_info_get_default_for_uri_scheme(scheme.c_str());
  if (info == nullptr) return std::unexpected("no application is set to open " + scheme + " links");
  const std::string text(uri);
  // A one-node list on the stack, which points into text; both must live until the launch call
  // returns.
  GList uris{const_cast<char*>(text.c_str()), nullptr, nullptr};
  GError* error = nullptr;
  gboolean launched = FALSE;
  if (G_IS_DESKTOP_APP_INFO(info)) {
    const util::unique_fd null_fd(::open("/dev/null", O_RDWR | O_CLOEXEC));
    launched = g_desktop_app_info_launch_uris_as_manager_with_fds(
        G_DESKTOP_APP_INFO(info), &uris, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr,
        null_fd.get(), null_fd.get(), null_fd.get(), &error);
  } else {
    launched = g_app_info_launch_uris(info, &uris, nullptr, &error);
  }
  g_object_unref(info);
  if (launched) return {};
  std::string message = error != nullptr && error->message != nullptr ? error->message : "the application did not start";
  if (error != nullptr) g_error_free(error);
  // The launch error names the command line, which holds the link.
  if (message.find(text) != std::string::npos) message = "the application for " + scheme + " links did not start";
  return std::unexpected(message);
}

}  // namespace kavo::platform::gtk
