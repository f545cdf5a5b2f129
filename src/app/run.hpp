// Process entry and start-up.
#pragma once

namespace kavo::app {

// Starts the application and runs its event loop; returns the process exit code.
int run(int argc, char** argv);

}  // namespace kavo::app
