#include "platform/posix/desktop_entry.hpp"

#include "util/cat.hpp"

#include <algorithm>
#include <cctype>


namespace kavo::platform::posix {

using util::cat;

namespace {

// A quoted argument of an Exec line: "`$\ and " escaped with a backslash, then
// every backslash doubled again because the whole value is a desktop-entry string.
std::string exec_quoted(std::string_view arg) {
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
  for (const char c : exec) {
    if (c == '%') escaped_exec += '%';
    escaped_exec += c;
  }
  return cat("[Desktop Entry]\nType=Application\nName=", entry_value(product_name), "\nExec=", escaped_exec,
             " %u\nTerminal=false\nNoDisplay=true\n"
             "MimeType=x-scheme-handler/",
             scheme, ";\n");
}

}  // namespace kavo::platform::posix
