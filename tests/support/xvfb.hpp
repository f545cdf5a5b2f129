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
inline std::map<std::string, std::string>& session_buses() {
  static std::map<std::string, std::string> buses;
  return buses;
}

// Xvfb on the first free display, and its session bus.
struct Xvfb {
  Child child;
  std::string display;
  TempDir bus_dir;
  Child bus;

  Xvfb() = default;
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;
  ~Xvfb() {
    if (!display.empty()) session_buses().erase(display);
    bus.stop();  // its group: the bus and the services it started
  }

  bool start(const std::string& screen = "1280x800x24") {
    int fds[2];
    if (::pipe(fds) != 0) return false;
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    child =
        Child({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen, "-nolisten", "tcp"}, {});
    ::close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    while (::poll(&p, 1, 30000) > 0) {
      char c;
      if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
      number += c;
    }
    ::close(fds[0]);
    if (number.empty()) return false;
    display = ":" + number;
    const auto socket = bus_dir.path() / "bus";
    bus = Child({"dbus-daemon", "--session", "--nofork", "--address=unix:path=" + socket.string()}, {});
    if (!bus.running() || !wait_until([&] { return fs::exists(socket); }, std::chrono::seconds(30))) return false;
    session_buses()[display] = "unix:path=" + socket.string();
    return true;
  }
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
  std::map<std::string, std::string> vars(const std::string& display) const {
    fs::create_directories(home.path() / "runtime");
    fs::permissions(home.path() / "runtime", fs::perms::owner_all);
    std::map<std::string, std::string> out{{"DISPLAY", display},
                                           {"HOME", home.path().string()},
                                           {"XDG_DATA_HOME", data_home().string()},
                                           {"XDG_CONFIG_HOME", (home.path() / "config").string()},
                                           {"XDG_CACHE_HOME", (home.path() / "cache").string()},
                                           {"XDG_RUNTIME_DIR", (home.path() / "runtime").string()}};
    if (const auto bus = session_buses().find(display); bus != session_buses().end())
      out["DBUS_SESSION_BUS_ADDRESS"] = bus->second;
    return out;
  }
};

}  // namespace kavo::test
