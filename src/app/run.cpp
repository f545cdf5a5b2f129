#include "app/run.hpp"

#include "platform/gtk/gtk_shell.hpp"

namespace kavo::app {

int run(int argc, char** argv) {
  platform::gtk::ShellOptions options;
  options.argv.assign(argv, argv + argc);
  return platform::gtk::run_shell({}, {}, options);
}

}  // namespace kavo::app
