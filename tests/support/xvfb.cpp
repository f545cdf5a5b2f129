#include "support/xvfb.hpp"

namespace kavo::test {

std::map<std::string, std::string>& session_buses() {
  static std::map<std::string, std::string> buses;
  return buses;
}

Xvfb::~Xvfb() {
  if (!display.empty()) session_buses().erase(display);
  bus.stop();  // its group: the bus and the services it started
}

bool Xvfb::start(const std::string& screen) {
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
  // The services the bus starts keep their sockets under XDG_RUNTIME_DIR, else under the
  // shared ~/.cache (the accessibility bus's one path for every test at once): a runtime
  // folder of this bus's own.
  const auto runtime = bus_dir.path() / "runtime";
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all);
  bus = Child({"dbus-daemon", "--session", "--nofork", "--address=unix:path=" + socket.string()},
              {{"XDG_RUNTIME_DIR", runtime.string()}});
  if (!bus.running() || !wait_until([&] { return fs::exists(socket); }, std::chrono::seconds(30))) return false;
  session_buses()[display] = "unix:path=" + socket.string();
  return true;
}

std::map<std::string, std::string> Environment::vars(const std::string& display) const {
  fs::create_directories(home.path() / "runtime");
  fs::permissions(home.path() / "runtime", fs::perms::owner_all);
  std::map<std::string, std::string> out{{"DISPLAY", display},
                                         {"HOME", home.path().string()},
                                         {"XDG_DATA_HOME", data_home().string()},
                                         {"XDG_CONFIG_HOME", (home.path() / "config").string()},
                                         {"XDG_CACHE_HOME", (home.path() / "cache").string()},
                                         {"XDG_RUNTIME_DIR", (home.path() / "runtime").string()},
                                         // Without a sound server the web process's audio falls back to
                                         // JACK, whose one machine-wide lock a killed web process can
                                         // leave taken: every later page audio would then hang.
                                         {"GST_PLUGIN_FEATURE_RANK", "jackaudiosink:NONE,jackaudiosrc:NONE"}};
  if (const auto bus = session_buses().find(display); bus != session_buses().end())
    out["DBUS_SESSION_BUS_ADDRESS"] = bus->second;
  return out;
}

}  // namespace kavo::test
