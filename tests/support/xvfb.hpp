// An X server of its own for tests that open windows (Xvfb on the first free display) with
// a session bus of its own beside it, and a private home for the program under test: data,
// config, cache and runtime folders under one temp folder. The bus and whatever it started
// end with the Xvfb, so no daemon outlives the test; without it the desktop libraries would
// start a session bus of their own (autolaunched, detached) and an accessibility bus on it.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>

#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

namespace kavo::test {

namespace fs = std::filesystem;

// The session bus of each running Xvfb of this process, by display.
std::map<std::string, std::string>& session_buses();

// Xvfb on the first free display, and its session bus.
struct Xvfb {
  Child child;
  std::string display;
  TempDir bus_dir;
  Child bus;

  Xvfb() = default;
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;
  ~Xvfb();

  bool start(const std::string& screen = "1280x800x24");
};

// A private home: data, config, cache and runtime folders under one temp folder.
struct Environment {
  TempDir home;
  fs::path data_home() const { return home.path() / "data"; }
  fs::path app_data() const { return data_home() / "com.kavomate.shell"; }
  // Written by the program's setup hook, after its windows were created.
  fs::path scheme_entry() const {
    return data_home() / "applications" / "com.kavomate.shell.kavomate-handler.desktop";
  }
  std::map<std::string, std::string> vars(const std::string& display) const;
};

}  // namespace kavo::test
