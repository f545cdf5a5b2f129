#include "runtime/spawn.hpp"

#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

namespace kavo::runtime::detail {

namespace {

std::string panic_text(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return std::string("task panicked: ") + e.what();
  } catch (...) {
    return "task panicked: unknown error";
  }
}

// A strand of its own over the same threads as `executor`.
Executor own_strand(const Executor& executor) {
  using IoExecutor = asio::io_context::executor_type;
  if (const auto* strand = executor.target<asio::strand<IoExecutor>>())
    return asio::make_strand(strand->get_inner_executor());
  if (const auto* io = executor.target<IoExecutor>()) return asio::make_strand(*io);
  return asio::make_strand(executor);
}

// co_spawn's completion handler: carries the abort signal's slot and keeps the
// signal alive for as long as the coroutine may look at its cancellation
// state. It has no associated executor, so co_spawn keeps no executor inside
// the signal (a handle may outlive the runtime).
struct TaskDone {
  std::shared_ptr<TaskStateBase> state;
  using cancellation_slot_type = asio::cancellation_slot;
  cancellation_slot_type get_cancellation_slot() const noexcept;
  void operator()(std::exception_ptr) const {}
};

struct PoolJob : WaitCore {
  WaitList done;
  std::optional<std::string> error;
};

}  // namespace

struct TaskStateBase::Control {
  Executor strand;  // guarded by the state's mutex; let go once finished, so
                    // that a handle may outlive the runtime
  asio::cancellation_signal signal;  // emitted on `strand` only
};

TaskDone::cancellation_slot_type TaskDone::get_cancellation_slot() const noexcept {
  return state->control->signal.slot();
}

TaskStateBase::TaskStateBase() : control(std::make_unique<Control>()) {}

TaskStateBase::~TaskStateBase() = default;

void TaskStateBase::mark_finished(Wakeups& wk) {
  finished_.store(true, std::memory_order_release);
  control->strand = Executor();
  joiners_.wake_all(0, wk);
}

void TaskStateBase::request_abort() {
  abort_requested_.store(true, std::memory_order_release);
  Executor strand;
  {
    std::lock_guard lock(mutex);
    if (finished()) return;
    strand = control->strand;
  }
  // Cancellation slots are not thread-safe: emit on the task's strand.
  asio::post(strand, [self = shared_from_this()] {
    if (!self->finished()) self->control->signal.emit(asio::cancellation_type::terminal);
  });
}

std::string TaskStateBase::failure_text(const std::exception_ptr& error) const {
  if (abort_requested_.load(std::memory_order_acquire)) return kTaskAborted;
  return panic_text(error);
}

Task<bool> TaskStateBase::wait_finished(std::optional<std::chrono::milliseconds> timeout) {
  auto self = shared_from_this();
  WaitTicket ticket;
  {
    std::lock_guard lock(mutex);
    if (finished()) co_return true;
    ticket = joiners_.push(self);
  }
  if (!timeout) {
    co_await ticket.wait();
    co_return true;
  }
  co_return co_await ticket.wait_for(*timeout);
}

void start_task(const Executor& executor, const std::shared_ptr<TaskStateBase>& state, Task<void> body) {
  auto strand = own_strand(executor);
  {
    std::lock_guard lock(state->mutex);
    state->control->strand = strand;
  }
  asio::co_spawn(strand, std::move(body), TaskDone{state});
}

Task<std::expected<void, std::string>> run_on_pool(Executor pool, std::move_only_function<void()> job) {
  auto core = std::make_shared<PoolJob>();
  WaitTicket ticket;
  {
    std::lock_guard lock(core->mutex);
    ticket = core->done.push(core);
  }
  asio::post(pool, [core, job = std::move(job)]() mutable {
    std::optional<std::string> error;
    try {
      job();
    } catch (...) {
      error = panic_text(std::current_exception());
    }
    job = nullptr;  // what the job owns goes away here, on the pool
    Wakeups wakeups;
    std::lock_guard lock(core->mutex);
    core->error = std::move(error);
    core->done.wake_one(0, wakeups);
  });
  co_await ticket.wait();
  std::optional<std::string> error;
  {
    std::lock_guard lock(core->mutex);
    ticket.take();
    error = std::move(core->error);
  }
  if (error) co_return std::unexpected(std::move(*error));
  co_return std::expected<void, std::string>{};
}

}  // namespace kavo::runtime::detail
