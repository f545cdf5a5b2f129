#include "platform/gtk/gtk_shell.hpp"
#include <gtk/gtk.h>
