#include "platform/posix/paths.hpp"

#include <cstdlib>
#include <system_error>

namespace kavo::platform::posix {

std::optional<std::string> process_env(const char* name) {
  if (const char* v = std::getenv(name)) return std::string(v);
  return std::nullopt;
}

namespace {

std::optional<std::filesystem::path> absolute_from(const std::optional<std::string>& value) {
  if (!value || value->empty()) return std::nullopt;
  std::filesystem::path p(*value);
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

}  // namespace

std::filesystem::path xdg_app_data_dir(std::string_view identifier, const EnvLookup& env) {
  if (auto data = absolute_from(env("XDG_DATA_HOME"))) return *data / identifier;
  if (auto home = absolute_from(env("HOME"))) return *home / ".local" / "share" / identifier;
  return ".";
}

std::optional<std::filesystem::path> xdg_runtime_dir(const EnvLookup& env) { return absolute_from(env("XDG_RUNTIME_DIR")); }

std::filesystem::path executable_dir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return ".";
  return exe.parent_path();
}

}  // namespace kavo::platform::posix
