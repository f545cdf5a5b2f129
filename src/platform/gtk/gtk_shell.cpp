#include "platform/gtk/gtk_shell.hpp"

#include "util/diag.hpp"

namespace kavo::platform::gtk {

int run_shell(const shell::AppContext&, shell::Hooks, ShellOptions) {
  util::diag("[shell] GTK shell not available in this build");
  return 101;
}

}  // namespace kavo::platform::gtk
