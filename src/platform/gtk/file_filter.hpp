// The GTK filter of a file dialog: the extensions in any letter case, and for a filter
// of programs also every file with an execute bit (and the program MIME types, which a
// desktop portal's dialog understands).
#pragma once

#include <gtk/gtk.h>

#include "platform/shell/shell.hpp"

namespace kavo::platform::gtk {

// "png" -> "*.[pP][nN][gG]": GTK 3 file-filter patterns are case-sensitive.
std::string any_case_pattern(std::string_view extension);

// A new filter (floating reference, as gtk_file_chooser_add_filter takes it).
GtkFileFilter* make_file_filter(const shell::FileFilter& filter);

}  // namespace kavo::platform::gtk
