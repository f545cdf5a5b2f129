// Process starts on Linux: posix_spawn with an argument vector (never a shell), in a
// session of its own, reaped in the background so no zombie remains; URIs go to xdg-open,
// whose failure status is the open's failure, and xdg-mime names a scheme's handler.
#pragma once

#include <chrono>
#include <string>

#include "platform/process/process_launcher.hpp"

namespace kavo::platform::posix {

class PosixLauncher final : public process::ProcessLauncher {
public:
  // `opener` is the URI handler program, looked up on PATH. An opener that ends
  // within `opener_wait` with a failure status fails the open.
  explicit PosixLauncher(std::string opener = "xdg-open",
                         std::chrono::milliseconds opener_wait = std::chrono::seconds(2),
                         std::string handler_query = "xdg-mime");

  std::expected<process::Pid, std::string> spawn(const std::filesystem::path& program,
                                                 const std::vector<std::string>& args,
                                                 const std::optional<std::filesystem::path>& working_dir,
                                                 const process::ExtraEnvironment& extra_env = {}) override;
  // Runs `opener <uri>` with the URI as one argument. Fails when the opener cannot
  // start (the system's text) or ends within the wait with a failure (its exit
  // status in decimal, 128 + signal for a killed one); one still running by then
  // counts as having taken the URI.
  std::expected<void, std::string> open_uri(std::string_view uri) override;
  // Asks `handler_query query default x-scheme-handler/<scheme>`: a desktop entry on its
  // output is a handler, none is no handler. A query that cannot start, fails or does not
  // answer within the opener's wait cannot tell.
  std::optional<bool> has_uri_handler(std::string_view scheme) override;

private:
  std::string opener_;
  std::chrono::milliseconds opener_wait_;
  std::string handler_query_;
};

}  // namespace kavo::platform::posix
