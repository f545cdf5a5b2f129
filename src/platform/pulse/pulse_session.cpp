/*
 * Drives a libpulse context and its mainloop by hand, without a thread of its own. The constructor
 * and finish() both loop over step(), which runs one mainloop iteration within the time left,
 * until the state they watch settles. The deadline is fixed at construction, so connecting and all
 * later operations draw on one budget: with 1000 ms and a connect of 400 ms, 600 ms remain for
 * everything after.
 */
#include "platform/pulse/pulse_session.hpp"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/mainloop.h>
#include <pulse/operation.h>

#include <algorithm>
#include <cstdint>
#include <utility>

namespace kavo::platform::pulse {

namespace {

using Clock = std::chrono::steady_clock;

// Clamps a passed deadline to 0, as a negative count cast to unsigned would become a huge wait.
std::uint64_t usec_left(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<std::uint64_t>(left) : 0;
}

}  // namespace

PulseSession::PulseSession(const std::optional<std::string>& server, std::chrono::milliseconds timeout,
                           const std::string& client_name)
    : deadline_(Clock::now() + timeout) {
  loop_ = pa_mainloop_new();
  if (!loop_) {
    error_ = "cannot create a mainloop";
    return;
  }
  context_ = pa_context_new(pa_mainloop_get_api(loop_), client_name.c_str());
  if (!context_) {
    error_ = "cannot create a context";
    return;
  }
  if (pa_context_connect(context_, server ? server->c_str() : nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    error_ = pa_strerror(pa_context_errno(context_));
    return;
  }
  for (;;) {
    const auto state = pa_context_get_state(context_);
    if (state == PA_CONTEXT_READY) return;
    if (!PA_CONTEXT_IS_GOOD(state)) {
      error_ = pa_strerror(pa_context_errno(context_));
      return;
    }
    if (!step()) return;
  }
}

// The context uses the loop's API, so it is released before the loop is freed. Either may be null
// after a constructor that returned early.
PulseSession::~PulseSession() {
  if (context_) {
    pa_context_disconnect(context_);
    pa_context_unref(context_);
  }
  if (loop_) pa_mainloop_free(loop_);
}

bool PulseSession::finish(pa_operation* op) {
  if (!op) {
    fail(pa_strerror(pa_context_errno(context_)));
    return false;
  }
  // Callbacks run inside step(). On failure the operation is cancelled before its reference is
  // dropped, so that no later callback writes to the caller's local variables.
  while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) {
    if (!step()) {
      pa_operation_cancel(op);
      pa_operation_unref(op);
      return false;
    }
  }
  const bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
  pa_operation_unref(op);
  if (!done) fail(pa_strerror(pa_context_errno(context_)));
  // An error kept from earlier also makes this false, even if this operation completed.
  return done && ok();
}

void PulseSession::fail(std::string text) {
  if (error_.empty()) error_ = std::move(text);
}

bool PulseSession::step() {
  const auto left = usec_left(deadline_);
  if (left == 0) {
    fail(kTimedOut);
    return false;
  }
  // The timeout is an int in microseconds, hence the cap; a longer wait merely takes several
  // steps, since callers loop.
  if (pa_mainloop_prepare(loop_, static_cast<int>(std::min<std::uint64_t>(left, INT32_MAX))) < 0 ||
      pa_mainloop_poll(loop_) < 0 || pa_mainloop_dispatch(loop_) < 0) {
    fail("the mainloop stopped");
    return false;
  }
  return true;
}

}  // namespace kavo::platform::pulse
