/*
 * Turns a shell file filter into a GTK one. Its rules are alternatives: a file is shown when a
 * pattern, a MIME type or, for programs, the execute-bit test accepts it.
 */
#include "platform/gtk/file_filter.hpp"

#include <sys/stat.h>

#include <cctype>

namespace kavo::platform::gtk {

namespace {

constexpr const char* kProgramMimeTypes[] = {"application/x-executable", "application/x-pie-executable",
                                             "application/x-ms-dos-executable", "application/x-msdownload"};

// A regular file with any execute bit; folders are always shown by the dialog itself.
gboolean has_execute_bit(const GtkFileFilterInfo* info, gpointer /*data*/) {
  if (info->filename == nullptr) return FALSE;
  // stat follows symbolic links, so a link to a program counts as one. The regular-file test is
  // needed because folders usually carry execute bits too.
  struct stat st {};
  if (::stat(info->filename, &st) != 0) return FALSE;
  return S_ISREG(st.st_mode) && (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
}

}  // namespace

std::string any_case_pattern(std::string_view extension) {
  std::string out = "*.";
  for (const unsigned char c : extension) {
    // Letters become a two-case set and wildcards a one-character set, so they match literally.
    // Thus "7z" gives "*.7[zZ]" and "c*" gives "*.[cC][*]".
    if (std::isalpha(c)) {
      out += '[';
      out += static_cast<char>(std::tolower(c));
      out += static_cast<char>(std::toupper(c));
      out += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') {
      out += '[';
      out += static_cast<char>(c);
      out += ']';
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

GtkFileFilter* make_file_filter(const shell::FileFilter& f) {
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, f.label.c_str());
  for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, any_case_pattern(ext).c_str());
  if (!f.mime_type.empty()) gtk_file_filter_add_mime_type(filter, f.mime_type.c_str());
  if (f.programs) {
    for (const char* type : kProgramMimeTypes) gtk_file_filter_add_mime_type(filter, type);
    // The FILENAME flag tells GTK that the callback needs info->filename; without it the field may
    // be unset and the test would refuse the file.
    gtk_file_filter_add_custom(filter, GTK_FILE_FILTER_FILENAME, has_execute_bit, nullptr, nullptr);
  }
  return filter;
}

}  // namespace kavo::platform::gtk
