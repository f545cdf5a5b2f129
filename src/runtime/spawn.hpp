// Tasks on the runtime: spawn, join (optionally with a time limit), abort;
// and blocking work on the blocking pool.
//
//   auto handle = spawn(runtime.executor(), pump(channel));
//   ...
//   handle.abort();                       // from any thread
//   auto result = co_await handle.join(); // unexpected("task aborted")
//
// A task runs on a strand of its own. abort() cancels it at its next
// suspension point: a pending wait (timer, channel, mutex, notifier, join,
// blocking job) is cancelled with operation_aborted and the coroutine frames
// unwind, destroying what they own. A task that catches that error and goes
// on is still cancelled: every later co_await throws again. Dropping a
// JoinHandle detaches the task.
#pragma once

#include <atomic>
#include <chrono>
#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "runtime/runtime.hpp"
#include "runtime/waiter.hpp"

namespace kavo::runtime {

namespace detail {

// What every task's shared state has, whatever its result type.
class TaskStateBase : public WaitCore, public std::enable_shared_from_this<TaskStateBase> {
public:
  TaskStateBase();
  ~TaskStateBase();

  bool finished() const { return finished_.load(std::memory_order_acquire); }
  void request_abort();                   // any thread
  Task<bool> wait_finished(std::optional<std::chrono::milliseconds> timeout);  // false on timeout
  // "task aborted" when an abort was requested, else "task panicked: <what>".
  std::string failure_text(const std::exception_ptr& error) const;

  struct Control;                   // strand + cancellation signal (spawn.cpp)
  std::unique_ptr<Control> control;

protected:
  void mark_finished(Wakeups& wk);  // under the mutex

private:
  std::atomic<bool> finished_{false};
  std::atomic<bool> abort_requested_{false};
  WaitList joiners_;
};

template <class T>
class TaskState : public TaskStateBase {
public:
  // The first result wins.
  void set(std::expected<T, std::string> result) {
    Wakeups wk;
    std::lock_guard lock(mutex);
    if (finished()) return;
    result_.emplace(std::move(result));
    mark_finished(wk);
  }

  std::expected<T, std::string> take() {
    std::lock_guard lock(mutex);
    if (!result_) return std::unexpected(std::string("task already joined"));
    auto result = std::move(*result_);
    result_.reset();
    return result;
  }

private:
  std::optional<std::expected<T, std::string>> result_;
};

inline constexpr const char* kTaskAborted = "task aborted";

// Starts `body` on a new strand over `executor`, cancellable through `state`.
void start_task(const Executor& executor, const std::shared_ptr<TaskStateBase>& state, Task<void> body);

// Owns the state for the task's frame; a frame destroyed without finishing
// (never started, or the runtime stopped) still answers "task aborted". A
// coroutine parameter, so it exists even before the body first runs.
template <class T>
class Finisher {
public:
  explicit Finisher(std::shared_ptr<TaskState<T>> state) : state_(std::move(state)) {}
  Finisher(Finisher&& other) noexcept = default;
  Finisher& operator=(Finisher&&) = delete;
  ~Finisher() {
    if (state_) state_->set(std::unexpected(std::string(kTaskAborted)));
  }
  TaskState<T>& operator*() const { return *state_; }

private:
  std::shared_ptr<TaskState<T>> state_;
};

template <class T>
Task<void> run_task(Finisher<T> state, Task<T> task) {
  std::exception_ptr error;
  try {
    // The task's frame is gone before its result is published.
    if constexpr (std::is_void_v<T>) {
      co_await std::move(task);
      (*state).set({});
    } else {
      auto value = co_await std::move(task);
      (*state).set(std::move(value));
    }
  } catch (...) {
    error = std::current_exception();
  }
  if (error) (*state).set(std::unexpected((*state).failure_text(error)));
}

template <class T>
Task<std::expected<T, std::string>> join_task(std::shared_ptr<TaskState<T>> state) {
  if (!state) co_return std::unexpected(std::string("no task"));
  co_await state->wait_finished(std::nullopt);
  co_return state->take();
}

template <class T>
Task<std::optional<std::expected<T, std::string>>> join_task_for(std::shared_ptr<TaskState<T>> state,
                                                                 std::chrono::milliseconds timeout) {
  if (!state) co_return std::expected<T, std::string>(std::unexpected(std::string("no task")));
  const bool finished = co_await state->wait_finished(timeout);
  if (!finished && !state->finished()) co_return std::nullopt;
  co_return state->take();
}

// Runs `job` on the blocking pool and resumes on the caller's executor; an
// error text when the job threw.
Task<std::expected<void, std::string>> run_on_pool(Executor pool, std::move_only_function<void()> job);

}  // namespace detail

template <class T>
class JoinHandle {
public:
  JoinHandle() = default;  // no task: join answers "no task"

  // The task's value, or "task aborted" / "task panicked: <what>". The result
  // is handed out once; a second join answers "task already joined".
  Task<std::expected<T, std::string>> join() const { return detail::join_task<T>(state_); }

  // nullopt when the task has not finished within `timeout`; it keeps
  // running and may be joined again.
  Task<std::optional<std::expected<T, std::string>>> join_with_timeout(std::chrono::milliseconds timeout) const {
    return detail::join_task_for<T>(state_, timeout);
  }

  // Any thread; no effect once the task has finished.
  void abort() const {
    if (state_) state_->request_abort();
  }

  bool is_finished() const { return state_ && state_->finished(); }
  explicit operator bool() const { return state_ != nullptr; }

private:
  template <class U>
  friend JoinHandle<U> spawn(const Executor& executor, Task<U> task);
  explicit JoinHandle(std::shared_ptr<detail::TaskState<T>> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::TaskState<T>> state_;
};

// Any thread (a command handler, a task, a plain thread).
template <class T>
JoinHandle<T> spawn(const Executor& executor, Task<T> task) {
  auto state = std::make_shared<detail::TaskState<T>>();
  detail::start_task(executor, state, detail::run_task<T>(detail::Finisher<T>(state), std::move(task)));
  return JoinHandle<T>(std::move(state));
}

// Runs `f` on `pool` (the runtime's blocking executor, handed to code that does not
// hold the Runtime); the awaiting task resumes on its own executor. The error text is
// "task panicked: <what>" when `f` threw. If the awaiting task is cancelled meanwhile,
// `f` still runs to its end and its result is dropped.
template <class F>
auto run_blocking(Executor pool, F f) -> Task<std::expected<std::invoke_result_t<F&>, std::string>> {
  using R = std::invoke_result_t<F&>;
  // Named job: g++ 12 destroys closure temporaries in a co_await operand twice.
  if constexpr (std::is_void_v<R>) {
    std::move_only_function<void()> job = std::move(f);
    co_return co_await detail::run_on_pool(std::move(pool), std::move(job));
  } else {
    auto out = std::make_shared<std::optional<R>>();
    std::move_only_function<void()> job = [f = std::move(f), out]() mutable { out->emplace(f()); };
    auto done = co_await detail::run_on_pool(std::move(pool), std::move(job));
    if (!done) co_return std::unexpected(std::move(done.error()));
    co_return std::move(**out);
  }
}

// The same on the runtime's blocking pool.
template <class F>
auto run_blocking(Runtime& runtime, F f) -> Task<std::expected<std::invoke_result_t<F&>, std::string>> {
  return run_blocking(runtime.blocking_executor(), std::move(f));
}

}  // namespace kavo::runtime
