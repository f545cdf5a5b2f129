// The loopback fake backend of web/test-backend as the app's end-to-end tests use it: started
// by web/test-backend/start.mjs, the same launcher as `scripts/run`, which
// runs the program under test and stops the backend when it ends; what its WebSocket received.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/http_client.hpp"
#include "support/temp_dir.hpp"
#include "util/json.hpp"

namespace kavo::test {

namespace fs = std::filesystem;

// The port of an "http://127.0.0.1:<port>" base URL; nullopt for another form.
std::optional<int> loopback_port(std::string_view url);

// The launcher of the fake backend.
std::string fake_backend_script();

// The build settings file this build folder was configured with.
fs::path build_settings_file();

// The command line that starts the fake backend on the port of `settings` and then runs
// what follows it (the program's argv).
std::vector<std::string> fake_backend_launcher(const fs::path& settings = build_settings_file());

// A stand-in browser that appends each address it is asked to open to a log: the desktop's
// application for web and mail links (a desktop entry first on XDG_DATA_DIRS) and the
// xdg-open first on PATH. `also` runs after the address is written down; `schemes` are
// further link schemes it is the desktop's handler of ("steam").
struct StandInOpener {
  TempDir dir;
  std::string also;
  std::vector<std::string> schemes;
  fs::path log() const { return dir.path() / "opened.log"; }
  std::map<std::string, std::string> vars() const;
  // Writes the desktop entry and the default handlers again, after `schemes` changed.
  void write_entries() const;
  std::vector<std::string> opened() const;
  // The state of the last desktop-login page it was asked to open; empty when none.
  std::string last_login_state() const;
};

// What the fake backend's WebSocket received so far: {controlFrames, audioFrames, turns}.
std::optional<Json> fake_backend_received(int port);

}  // namespace kavo::test
