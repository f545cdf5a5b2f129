// The loopback fake backend of web/test-backend as the app's end-to-end tests use it: started
// by web/test-backend/start.mjs, the same launcher as `scripts/run`, which
// runs the program under test and stops the backend when it ends; what its WebSocket received.
#pragma once

#include <filesystem>
#include <fstream>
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
inline std::string fake_backend_script() { return std::string(KAVO_SOURCE_DIR) + "/web/test-backend/start.mjs"; }

// The build settings file this build folder was configured with.
inline fs::path build_settings_file() {
  std::ifstream cache(std::string(KAVO_BINARY_DIR) + "/CMakeCache.txt");
  std::string line, chosen;
  for (const std::string prefix = "KAVO_BUILD_SETTINGS:STRING="; std::getline(cache, line);)
    if (line.rfind(prefix, 0) == 0) chosen = line.substr(prefix.size());
  fs::path file = chosen.empty() ? fs::path(KAVO_SOURCE_DIR) / "build-settings.json" : fs::path(chosen);
  return file.is_relative() ? fs::path(KAVO_SOURCE_DIR) / file : file;
}

// The command line that starts the fake backend on the port of `settings` and then runs
// what follows it (the program's argv).
inline std::vector<std::string> fake_backend_launcher(const fs::path& settings = build_settings_file()) {
  return {"node", fake_backend_script(), "--settings", settings.string(), "--"};
}

// A stand-in browser that appends each address it is asked to open to a log: the desktop's
// application for web and mail links (a desktop entry first on XDG_DATA_DIRS) and the
// xdg-open first on PATH. `also` runs after the address is written down.
struct StandInOpener {
  TempDir dir;
  std::string also;
  fs::path log() const { return dir.path() / "opened.log"; }
  std::map<std::string, std::string> vars() const {
    const auto script =
        dir.write("bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" + log().string() + "\"\n" + also + "\n");
    fs::permissions(script, fs::perms::owner_all);
    dir.write("share/applications/kavo-test-browser.desktop",
              "[Desktop Entry]\nType=Application\nName=Test browser\nExec=" + script.string() +
                  " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;\n");
    dir.write("share/applications/mimeapps.list",
              "[Default Applications]\nx-scheme-handler/http=kavo-test-browser.desktop\n"
              "x-scheme-handler/https=kavo-test-browser.desktop\nx-scheme-handler/mailto=kavo-test-browser.desktop\n");
    const char* path = std::getenv("PATH");
    const char* data = std::getenv("XDG_DATA_DIRS");
    return {{"PATH", (dir.path() / "bin").string() + ":" + (path ? path : "/usr/bin:/bin")},
            {"XDG_DATA_DIRS", (dir.path() / "share").string() + ":" + (data && *data ? data : "/usr/local/share:/usr/share")}};
  }
  std::vector<std::string> opened() const {
    std::ifstream in(log());
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  // The state of the last desktop-login page it was asked to open; empty when none.
  std::string last_login_state() const;
};

// What the fake backend's WebSocket received so far: {controlFrames, audioFrames, turns}.
inline std::optional<Json> fake_backend_received(int port) {
  auto answer = http(port, "GET", "/__control/ws", nullptr, 10s);
  if (!answer || answer->status != 200 || !answer->body.is_object()) return std::nullopt;
  return answer->body;
}

}  // namespace kavo::test
