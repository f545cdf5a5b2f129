/*
 * Forwards the command line to kavo::app::run, whose result becomes the process exit status.
 */
#include "app/run.hpp"

int main(int argc, char** argv) { return kavo::app::run(argc, argv); }
