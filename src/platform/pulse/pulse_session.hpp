// One short connection to the sound server, driven on the calling thread, with every
// wait bounded by one deadline: no server, or one that does not answer, is an error,
// never a hang. Never spawns a server.
#pragma once

#include <chrono>
#include <optional>
#include <string>

struct pa_context;
struct pa_mainloop;
struct pa_operation;

namespace kavo::platform::pulse {

inline constexpr const char* kTimedOut = "timed out waiting for the sound server";

class PulseSession {
public:
  // Connects to `server` ("unix:/path/native"; nullopt: libpulse's own choice) as
  // `client_name`; the deadline is now + `timeout`.
  PulseSession(const std::optional<std::string>& server, std::chrono::milliseconds timeout,
               const std::string& client_name);
  ~PulseSession();
  PulseSession(const PulseSession&) = delete;
  PulseSession& operator=(const PulseSession&) = delete;

  // False with error() when the connection failed or a step ran out of time.
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  pa_context* context() const { return context_; }

  // Runs `op` to its end; false (with error()) when it failed or the deadline passed.
  bool finish(pa_operation* op);
  // Keeps the first error.
  void fail(std::string text);

private:
  bool step();

  std::chrono::steady_clock::time_point deadline_;
  pa_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  std::string error_;
};

}  // namespace kavo::platform::pulse
