#include "platform/gtk/scheme_handler.hpp"

#include <glib.h>

#include <string>

#include "util/cat.hpp"
#include "platform/posix/desktop_entry.hpp"
#include "platform/posix/paths.hpp"
#include "util/atomic_file.hpp"

namespace kavo::platform::gtk {

using util::cat;

shell::Status register_url_scheme_handler(std::string_view scheme, const shell::Identity& identity) {
  if (!posix::is_valid_scheme_name(scheme)) return std::unexpected(cat("invalid URL scheme ", scheme));
  std::error_code ec;
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(cat("cannot find the executable: ", ec.message()));
  // The data folder's parent is $XDG_DATA_HOME (or ~/.local/share).
  const auto data_home = posix::xdg_app_data_dir(identity.identifier).parent_path();
  if (data_home.empty() || !data_home.is_absolute()) return std::unexpected(std::string("no XDG data folder"));
  const auto name = cat(identity.identifier, ".", scheme, "-handler.desktop");
  if (auto saved = util::save_atomic(data_home / "applications" / name,
                                     posix::desktop_entry_text(executable, scheme, identity.product_name));
      !saved)
    return std::unexpected(saved.error());

  const std::string mime = cat("x-scheme-handler/", scheme);
  gchar* argv[] = {const_cast<gchar*>("xdg-mime"), const_cast<gchar*>("default"), const_cast<gchar*>(name.c_str()),
                   const_cast<gchar*>(mime.c_str()), nullptr};
  GError* error = nullptr;
  gint status = 0;
  const gboolean ran = g_spawn_sync(
      nullptr, argv, nullptr,
      static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL), nullptr,
      nullptr, nullptr, nullptr, &status, &error);
  if (!ran || !g_spawn_check_wait_status(status, &error)) {
    std::string text = cat("xdg-mime: ", error ? error->message : "failed");
    g_clear_error(&error);
    return std::unexpected(text);
  }
  return {};
}

}  // namespace kavo::platform::gtk
