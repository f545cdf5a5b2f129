/*
 * Registers this program as the handler of a URL scheme in three steps: find the running
 * executable, write a .desktop entry for it, then have xdg-mime make that entry the default. The
 * entry must be on disk before xdg-mime is given its name. Each step returns its error at once,
 * and an entry already written stays in place when xdg-mime fails.
 */
#include "platform/gtk/desktop_entry.hpp"

#include <glib.h>

#include <algorithm>
#include <cctype>

#include "platform/gtk/text.hpp"
#include "platform/posix/paths.hpp"
#include "util/atomic_file.hpp"

namespace kavo::platform::gtk {

namespace {

// A quoted argument of an Exec line: "`$\ and " escaped with a backslash, then
// every backslash doubled again because the whole value is a desktop-entry string.
std::string exec_quoted(std::string_view arg) {
  // Two passes: the first escapes for the quoted argument, the second for the desktop-entry
  // string. For example /opt/a$b becomes "/opt/a\$b" and then "/opt/a\\$b", while a single
  // backslash ends up as four. The outer quotes are added outside the first loop, so they stay
  // bare.
  std::string quoted = "\"";
  for (const char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  std::string out;
  for (const char c : quoted) {
    if (c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// Desktop-entry strings hold no control characters; "%" is the Exec field code escape.
std::string entry_value(std::string_view text) {
  std::string out;
  // Dropping line breaks keeps a value from starting a new key in the entry. The unsigned type
  // matters: UTF-8 bytes from 0x80 up would compare as negative in a signed char and be lost.
  for (const unsigned char c : text)
    if (c >= 0x20) out += static_cast<char>(c);
  return out;
}

}  // namespace

bool is_valid_scheme_name(std::string_view scheme) {
  if (scheme.empty() || !std::isalpha(static_cast<unsigned char>(scheme.front()))) return false;
  return std::ranges::all_of(
      scheme, [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'; });
}

std::string desktop_entry_text(const std::filesystem::path& executable, std::string_view scheme,
                               std::string_view product_name) {
  std::string exec = exec_quoted(entry_value(executable.string()));
  std::string escaped_exec;
  // A percent sign in the path is doubled so that it isn't read as a field code: /opt/50%u becomes
  // /opt/50%%u. The real %u is appended afterwards and stays single.
  for (const char c : exec) {
    if (c == '%') escaped_exec += '%';
    escaped_exec += c;
  }
  return cat("[Desktop Entry]\nType=Application\nName=", entry_value(product_name), "\nExec=", escaped_exec,
             " %u\nTerminal=false\nNoDisplay=true\n"
             "MimeType=x-scheme-handler/",
             scheme, ";\n");
}

shell::Status register_url_scheme_handler(std::string_view scheme, const shell::Identity& identity) {
  // The scheme goes unescaped into the file name and the MimeType line, so this check must come
  // first; it rules out slashes, semicolons and line breaks.
  if (!is_valid_scheme_name(scheme)) return std::unexpected(cat("invalid URL scheme ", scheme));
  std::error_code ec;
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(cat("cannot find the executable: ", ec.message()));
  // The data folder's parent is $XDG_DATA_HOME (or ~/.local/share).
  const auto data_home = posix::xdg_app_data_dir(identity.identifier).parent_path();
  if (data_home.empty() || !data_home.is_absolute()) return std::unexpected(std::string("no XDG data folder"));
  const auto name = cat(identity.identifier, ".", scheme, "-handler.desktop");
  if (auto saved = util::save_atomic(data_home / "applications" / name,
                                     desktop_entry_text(executable, scheme, identity.product_name));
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
  if (!ran) {
    std::string text = error ? error->message : "xdg-mime failed";
    g_clear_error(&error);
    return std::unexpected(text);
  }
  // A spawn that worked says only that xdg-mime started; a non-zero exit or a signal is reported
  // here.
  if (!g_spawn_check_wait_status(status, &error)) {
    std::string text = error ? error->message : "xdg-mime failed";
    g_clear_error(&error);
    return std::unexpected(text);
  }
  return {};
}

}  // namespace kavo::platform::gtk
