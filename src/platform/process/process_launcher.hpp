// Starting programs and handing URIs to the desktop's handler, without a shell.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kavo::platform::process {

using Pid = std::uint32_t;
// Variables set for a started program on top of the inherited environment (NAME, value).
using ExtraEnvironment = std::vector<std::pair<std::string, std::string>>;

class ProcessLauncher {
public:
  virtual ~ProcessLauncher() = default;

  // Starts `program` with `args` as its arguments (each one whole), in `working_dir`
  // when given, with `extra_env` set on top of this process's environment, and does not
  // wait for it. The error is the system's description.
  virtual std::expected<Pid, std::string> spawn(const std::filesystem::path& program,
                                                const std::vector<std::string>& args,
                                                const std::optional<std::filesystem::path>& working_dir,
                                                const ExtraEnvironment& extra_env = {}) = 0;

  // Hands `uri` to the program registered for its scheme. The error describes a
  // handler that could not be started or refused the URI.
  virtual std::expected<void, std::string> open_uri(std::string_view uri) = 0;

  // Whether the desktop names a program for URIs of `scheme` ("steam"); nullopt when it
  // cannot tell (no way to ask, or no answer).
  virtual std::optional<bool> has_uri_handler(std::string_view scheme) = 0;
};

}  // namespace kavo::platform::process
