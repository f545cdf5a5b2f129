// A launcher that records what it was asked to start and answers scripted results.
#pragma once

#include <algorithm>
#include <functional>
#include <mutex>

#include "platform/process/process_launcher.hpp"

namespace kavo::platform::fake {

class FakeLauncher final : public process::ProcessLauncher {
public:
  struct SpawnCall {
    std::filesystem::path program;
    std::vector<std::string> args;
    std::optional<std::filesystem::path> working_dir;
    process::ExtraEnvironment env;
  };

  std::expected<process::Pid, std::string> spawn(const std::filesystem::path& program,
                                                 const std::vector<std::string>& args,
                                                 const std::optional<std::filesystem::path>& working_dir,
                                                 const process::ExtraEnvironment& extra_env = {}) override;
  std::expected<void, std::string> open_uri(std::string_view uri) override;
  std::optional<bool> has_uri_handler(std::string_view scheme) override;

  // Test controls and observations (thread-safe). Defaults: spawn answers pid 4242, open succeeds.
  void set_spawn_result(std::expected<process::Pid, std::string> result);
  void set_open_result(std::expected<void, std::string> result);
  // The schemes that have a handler; unset (the default): the desktop cannot tell.
  void set_uri_handlers(std::optional<std::vector<std::string>> schemes);
  // Runs at the start of every call (for example to move a fake clock on).
  void set_on_call(std::function<void()> hook);
  std::vector<SpawnCall> spawns() const;
  std::vector<std::string> opened() const;

private:
  void call_hook();

  mutable std::mutex mutex_;
  std::expected<process::Pid, std::string> spawn_result_ = 4242;
  std::expected<void, std::string> open_result_;
  std::optional<std::vector<std::string>> uri_handlers_;
  std::function<void()> on_call_;
  std::vector<SpawnCall> spawns_;
  std::vector<std::string> opened_;
};

}  // namespace kavo::platform::fake
