#include "support/fake_backend.hpp"

#include <cstdlib>
#include <fstream>
#include <regex>

namespace kavo::test {

std::string fake_backend_script() { return std::string(KAVO_SOURCE_DIR) + "/web/test-backend/start.mjs"; }

fs::path build_settings_file() {
  std::ifstream cache(std::string(KAVO_BINARY_DIR) + "/CMakeCache.txt");
  std::string line, chosen;
  // A later matching line replaces an earlier one. Without a cache file or a matching line, chosen
  // stays empty and the default under the source folder is used.
  for (const std::string prefix = "KAVO_BUILD_SETTINGS:STRING="; std::getline(cache, line);)
    if (line.rfind(prefix, 0) == 0) chosen = line.substr(prefix.size());
  fs::path file = chosen.empty() ? fs::path(KAVO_SOURCE_DIR) / "build-settings.json" : fs::path(chosen);
  return file.is_relative() ? fs::path(KAVO_SOURCE_DIR) / file : file;
}

std::vector<std::string> fake_backend_launcher(const fs::path& settings) {
  return {"node", fake_backend_script(), "--settings", settings.string(), "--"};
}

void StandInOpener::write_entries() const {
  const auto script = dir.path() / "bin/xdg-open";
  std::string types;
  std::string defaults = "[Default Applications]\n";
  std::vector<std::string> all = {"http", "https", "mailto"};
  all.insert(all.end(), schemes.begin(), schemes.end());
  // A scheme "steam" adds x-scheme-handler/steam; to the entry's MimeType and a line naming that
  // entry to the defaults.
  for (const auto& s : all) {
    types += "x-scheme-handler/" + s + ";";
    defaults += "x-scheme-handler/" + s + "=kavo-test-browser.desktop\n";
  }
  dir.write("share/applications/kavo-test-browser.desktop",
            "[Desktop Entry]\nType=Application\nName=Test browser\nExec=" + script.string() + " %u\nMimeType=" + types +
                "\n");
  dir.write("share/applications/mimeapps.list", defaults);
}

std::map<std::string, std::string> StandInOpener::vars() const {
  const auto script =
      dir.write("bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" + log().string() + "\"\n" + also + "\n");
  fs::permissions(script, fs::perms::owner_all);
  write_entries();
  const char* path = std::getenv("PATH");
  const char* data = std::getenv("XDG_DATA_DIRS");
  // Both variables keep their old value after the new folder, so other programs and data are still
  // found; an unset one gets a spelled-out default, because setting it hides the built-in one.
  return {{"PATH", (dir.path() / "bin").string() + ":" + (path ? path : "/usr/bin:/bin")},
          {"XDG_DATA_DIRS", (dir.path() / "share").string() + ":" + (data && *data ? data : "/usr/local/share:/usr/share")}};
}

std::vector<std::string> StandInOpener::opened() const {
  std::ifstream in(log());
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::optional<Json> fake_backend_received(int port) {
  auto answer = http(port, "GET", "/__control/ws", nullptr, 10s);
  if (!answer || answer->status != 200 || !answer->body.is_object()) return std::nullopt;
  return answer->body;
}

std::optional<int> loopback_port(std::string_view url) {
  // Five digits at most keep stoi in range. One final slash is allowed; a longer path, another
  // host or a single-digit port gives nullopt.
  static const std::regex form(R"(^http://127\.0\.0\.1:(\d{2,5})/?$)");
  std::cmatch m;
  if (!std::regex_match(url.begin(), url.end(), m, form)) return std::nullopt;
  return std::stoi(m[1].str());
}

std::string StandInOpener::last_login_state() const {
  static const std::regex page(R"(^https?://[^?]+/desktop-login\?state=([0-9a-f]{64})$)");
  std::string state;
  for (const auto& line : opened()) {
    std::smatch m;
    if (std::regex_match(line, m, page)) state = m[1].str();
  }
  return state;
}

}  // namespace kavo::test
