#include "app/startup.hpp"

#include <pthread.h>
#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kavo_build_settings.hpp"
#include "util/diag.hpp"

namespace kavo::app {

Status set_env_default(std::string_view name, std::string_view value) {
  const std::string n(name);
  const std::string v(value);
  if (std::getenv(n.c_str()) != nullptr) return {};
  if (::setenv(n.c_str(), v.c_str(), 0) != 0) {
    const int err = errno;
    return std::unexpected("failed to set environment variable `" + n + "` to `" + v + "`: " + std::strerror(err));
  }
  return {};
}

void handle_window_event(App& app, const WindowEvent& event) {
  if (event.label == "main" && event.kind == platform::shell::WindowEventKind::CloseRequested) app.exit(0);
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
