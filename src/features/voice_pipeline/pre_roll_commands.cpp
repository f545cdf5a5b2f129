/*
 * Keeps a microphone running ahead of a press and saves its recent audio when the press comes.
 * start_pre_roll and stop_pre_roll take turns on the task lock, so a start in progress finishes
 * before a stop looks for its task. The snapshot command uses the ring and leaves its copy in the
 * state, where the commit of a local turn picks it up.
 */
#include "features/voice_pipeline/pre_roll_commands.hpp"

#include <boost/asio/this_coro.hpp>

#include <utility>

#include "util/json.hpp"

namespace kavo::voice_pipeline {

using platform::shell::CommandResult;
using util::Json;

runtime::Task<CommandResult> start_pre_roll(platform::shell::App& app, std::shared_ptr<PipelineState> state,
                                            std::optional<std::string> device_id) {
  // Held while the device opens, so a second start waits here, finds the running task and opens
  // nothing.
  auto guard = co_await state->pre_roll_task_lock.lock();
  // A forwarder that has already ended does not count as running; its handle is dropped and the
  // capture opened anew.
  if (state->pre_roll_task && !state->pre_roll_task->is_finished()) co_return Json(nullptr);
  state->pre_roll_task.reset();

  const auto executor = co_await boost::asio::this_coro::executor;
  const std::optional<std::string> id = device_id.value_or("__default__");
  // Captures copies, not references, because it may run on the blocking executor.
  auto open = [host = state->host, id, ring = state->pre_roll_ring, executor,
               blocking = state->blocking]() -> std::expected<runtime::JoinHandle<void>, audio::AudioDeviceError> {
    if (!host) return std::unexpected(audio::AudioDeviceError::of(audio::AudioDeviceError::Kind::NoInputDevice));
    return audio::start_pre_roll_capture(*host, id, ring, executor, util::system_clock(), blocking);
  };
  // Only a starting value, since an expected needs one; both branches below replace it or leave
  // the function.
  std::expected<runtime::JoinHandle<void>, audio::AudioDeviceError> started =
      std::unexpected(audio::AudioDeviceError::of(audio::AudioDeviceError::Kind::NoInputDevice));
  if (state->blocking) {
    auto done = co_await runtime::run_blocking(state->blocking, std::move(open));
    // Two kinds of failure: a job that could not be completed is the command's error, while a
    // device that would not open is reported as an event and the command still answers null.
    if (!done)
      co_return std::unexpected(PipelineError{audio::AudioDeviceError::backend(std::move(done.error()))}.display());
    started = std::move(*done);
  } else {
    started = open();
  }
  if (!started) {
    Json payload = Json::object();
    payload["code"] = "pre_roll_start_failed";
    payload["message"] = started.error().display();
    (void)app.emit("kavo://pre-roll-error", payload);
    co_return Json(nullptr);
  }
  state->pre_roll_task = std::move(*started);
  co_return Json(nullptr);
}

runtime::Task<CommandResult> stop_pre_roll(platform::shell::App&, std::shared_ptr<PipelineState> state) {
  auto guard = co_await state->pre_roll_task_lock.lock();
  auto handle = std::exchange(state->pre_roll_task, std::nullopt);
  // Requests the end without waiting for it; the handle is already out of the state.
  if (handle) handle->abort();
  co_return Json(nullptr);
}

runtime::Task<CommandResult> snapshot_pre_roll_on_press(platform::shell::App&, std::shared_ptr<PipelineState> state,
                                                        std::optional<std::uint64_t> press_ts,
                                                        const util::Clock& clock) {
  const auto now = clock.monotonic();
  auto press = now;
  if (press_ts) {
    const auto unix_now = clock.unix_ms();
    // Carries the wall-clock press over to the monotonic clock by its age: a press at 10000 seen
    // at 10250 lies 250 ms back, if the cap allows that much. A press stamped in the future counts
    // as 0, where the unsigned subtraction would wrap.
    const auto lag = unix_now > *press_ts ? std::min<std::uint64_t>(unix_now - *press_ts, kLongestPressLag.count()) : 0;
    press -= std::chrono::milliseconds(lag);
  }
  (void)audio::tap_pre_roll(state->pre_roll_ring, press, state->mic_capture.dropped_chunks);
  std::vector<float> snapshot;
  {
    // The inner scope frees the ring before the snapshot lock is taken, so the two are never held
    // together.
    auto guard = co_await state->pre_roll_ring->lock.lock();
    // The audio before the press is all there already: the turn need not wait for a buffer.
    (void)audio::cut_when_ready(*state->pre_roll_ring);
    snapshot = state->pre_roll_ring->buffer.snapshot(now);
  }
  auto guard = co_await state->pre_roll_snapshot_lock.lock();
  // Replaces a snapshot from an earlier press that no commit has taken.
  state->pre_roll_snapshot = std::move(snapshot);
  co_return Json(nullptr);
}

}  // namespace kavo::voice_pipeline
