// Per-user and bundled folders on Linux.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kavo::platform::posix {

using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// The process environment.
std::optional<std::string> process_env(const char* name);

// $XDG_DATA_HOME (absolute only; default $HOME/.local/share) joined with `identifier`;
// "." when neither resolves. Nothing is created.
std::filesystem::path xdg_app_data_dir(std::string_view identifier, const EnvLookup& env = process_env);

// $XDG_RUNTIME_DIR when it is an absolute path; nullopt otherwise.
std::optional<std::filesystem::path> xdg_runtime_dir(const EnvLookup& env = process_env);

// The folder of the running executable (bundled resources live beside it); "." when unknown.
std::filesystem::path executable_dir();

}  // namespace kavo::platform::posix
