#include "platform/fake/fake_launcher.hpp"

namespace kavo::platform::fake {

void FakeLauncher::call_hook() {
  std::function<void()> hook;
  {
    std::lock_guard lock(mutex_);
    hook = on_call_;
  }
  if (hook) hook();
}

std::expected<process::Pid, std::string> FakeLauncher::spawn(const std::filesystem::path& program,
                                                             const std::vector<std::string>& args,
                                                             const std::optional<std::filesystem::path>& working_dir,
                                                             const process::ExtraEnvironment& extra_env) {
  call_hook();
  std::lock_guard lock(mutex_);
  spawns_.push_back({program, args, working_dir, extra_env});
  return spawn_result_;
}

std::expected<void, std::string> FakeLauncher::open_uri(std::string_view uri) {
  call_hook();
  std::lock_guard lock(mutex_);
  opened_.emplace_back(uri);
  return open_result_;
}

std::optional<bool> FakeLauncher::has_uri_handler(std::string_view scheme) {
  std::lock_guard lock(mutex_);
  if (!uri_handlers_) return std::nullopt;
  return std::ranges::find(*uri_handlers_, scheme) != uri_handlers_->end();
}

void FakeLauncher::set_uri_handlers(std::optional<std::vector<std::string>> schemes) {
  std::lock_guard lock(mutex_);
  uri_handlers_ = std::move(schemes);
}

void FakeLauncher::set_spawn_result(std::expected<process::Pid, std::string> result) {
  std::lock_guard lock(mutex_);
  spawn_result_ = std::move(result);
}

void FakeLauncher::set_open_result(std::expected<void, std::string> result) {
  std::lock_guard lock(mutex_);
  open_result_ = std::move(result);
}

void FakeLauncher::set_on_call(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  on_call_ = std::move(hook);
}

std::vector<FakeLauncher::SpawnCall> FakeLauncher::spawns() const {
  std::lock_guard lock(mutex_);
  return spawns_;
}

std::vector<std::string> FakeLauncher::opened() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

}  // namespace kavo::platform::fake
