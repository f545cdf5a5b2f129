// Edges the table allows the GTK backend.
#include <gtk/gtk.h>
#include "platform/gtk/ui_thread.hpp"
#include "platform/posix/paths.hpp"
#include "platform/shell/shell.hpp"
