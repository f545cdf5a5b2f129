#include "app/startup.hpp"

#include <pthread.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

#include "features/hotkeys/hotkeys.hpp"
#include "features/voice_pipeline/partial_transcripts.hpp"
#include "features/voice_pipeline/pipeline_state.hpp"
#include "features/voice_pipeline/turn.hpp"
#include "kavo_build_settings.hpp"
#include "runtime/spawn.hpp"
#include "util/diag.hpp"
#include "util/os_error.hpp"

namespace kavo::app {

Status set_env_default(std::string_view name, std::string_view value) {
  const std::string n(name);
  const std::string v(value);
  if (std::getenv(n.c_str()) != nullptr) return {};
  if (::setenv(n.c_str(), v.c_str(), 0) != 0) {
    const int err = errno;
    return std::unexpected("failed to set environment variable `" + n + "` to `" + v + "`: " + util::os_error_text(err));
  }
  return {};
}

void keep_inspector_servers_only_with(std::string_view automation_arg, std::span<const std::string> args) {
  for (const auto& arg : args)
    if (arg == automation_arg) return;
  for (const auto name : kInspectorServerVars) ::unsetenv(std::string(name).c_str());
}

void handle_window_event(App& app, const WindowEvent& event) {
  if (event.label == "main" && event.kind == platform::shell::WindowEventKind::CloseRequested) app.exit(0);
}

void stop_capture_when_hub_page_goes(App& app, const WindowEvent& event, runtime::Executor executor) {
  using platform::shell::WindowEventKind;
  // Closing the hub ends the program, and its capture with it.
  if (event.label != "main" || event.kind != WindowEventKind::PageGone) return;
  // The keyboard grab of the hotkey settings' capture would hold every key for its page.
  if (auto keys = app.states().get<hotkeys::HotkeyRuntime>()) hotkeys::end_capture_of_gone_page(*keys);
  auto pipeline = app.states().get<voice_pipeline::PipelineState>();
  auto partial = app.states().get<voice_pipeline::PartialTranscriptState>();
  if (!pipeline || !partial) return;
  (void)runtime::spawn(executor, voice_pipeline::stop_capture_of_gone_page(app, std::move(pipeline), std::move(partial)));
}

std::array<std::uint8_t, 32> vault_key_from_password(std::span<const std::uint8_t> password) {
  static const int sodium_ready = sodium_init();
  (void)sodium_ready;
  constexpr std::string_view salt = build_settings::kVaultSalt;
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  crypto_hash_sha256_update(&state, password.data(), password.size());
  crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(salt.data()), salt.size());
  std::array<std::uint8_t, 32> key{};
  crypto_hash_sha256_final(&state, key.data());
  sodium_memzero(&state, sizeof state);
  return key;
}

std::filesystem::path app_data_dir(App& app) { return app.app_data_dir(); }

Status make_private_data_dir(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  if (!dir.is_absolute()) return {};
  std::error_code ec;
  if (dir.has_parent_path()) fs::create_directories(dir.parent_path(), ec);
  // Made private from the start: mkdir's mode is only narrowed by the umask.
  if (!ec && ::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) ec.assign(errno, std::generic_category());
  if (!ec && !fs::is_directory(dir, ec) && !ec) ec = std::make_error_code(std::errc::not_a_directory);
  if (!ec) fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
  if (ec) return std::unexpected("cannot prepare the data folder " + dir.string() + ": " + ec.message());
  return {};
}

namespace {

void* context_thread_main(void* arg) {
  auto* fn = static_cast<std::function<void()>*>(arg);
  (*fn)();
  return nullptr;
}

}  // namespace

Status run_on_context_thread(std::function<void()> fn) {
  const std::unexpected<std::string> failure("unable to create thread with 8MiB stack");
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return failure;
  pthread_t thread;
  const bool started = pthread_attr_setstacksize(&attr, kContextStackBytes) == 0 &&
                       pthread_create(&thread, &attr, &context_thread_main, &fn) == 0;
  pthread_attr_destroy(&attr);
  if (!started) return failure;
  pthread_setname_np(thread, "gen-context");
  pthread_join(thread, nullptr);
  return {};
}

void end_process(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(code);
}

void fatal(std::string_view message) {
  util::diag(message);
  end_process(101);
}

}  // namespace kavo::app
