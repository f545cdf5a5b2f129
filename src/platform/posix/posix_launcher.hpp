// Process starts on Linux: posix_spawn with an argument vector (never a shell), in a
// session of its own, reaped in the background so no zombie remains; URIs go to xdg-open.
#pragma once

#include <string>

#include "platform/process/process_launcher.hpp"

namespace kavo::platform::posix {

class PosixLauncher final : public process::ProcessLauncher {
public:
  // `opener` is the URI handler program, looked up on PATH.
  explicit PosixLauncher(std::string opener = "xdg-open");

  std::expected<process::Pid, std::string> spawn(const std::filesystem::path& program,
                                                 const std::vector<std::string>& args,
                                                 const std::optional<std::filesystem::path>& working_dir) override;
  // Runs `opener <uri>` with the URI as one argument; only a failed start is an error.
  std::expected<void, std::string> open_uri(std::string_view uri) override;

private:
  std::string opener_;
};

}  // namespace kavo::platform::posix
