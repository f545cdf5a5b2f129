// The GTK main thread as the shell sees it: post work to it from any thread, or
// run work on it and wait for the answer.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>

namespace kavo::platform::gtk {

class UiThread {
public:
  // Records the calling thread as the UI thread.
  UiThread();

  bool is_current() const { return std::this_thread::get_id() == thread_; }

  // Queues `fn` on the default main context; never runs it inline. Dropped once stopped.
  void post(std::function<void()> fn);

  // Queues `fn` behind the other answers: they run in order, in slices that end once
  // kAnswerSlice has passed, below the priority of painting, so a flood of answers
  // never holds the windows' frames for long. Dropped once stopped.
  void post_answer(std::function<void()> fn);
  static constexpr std::chrono::milliseconds kAnswerSlice{8};
  // Slices run so far (tests: a flood is handed over in several).
  std::uint64_t answer_slices() const;

  // After the event loop ended: posted work is dropped and waiting callers give up.
  void stop() { stopped_->store(true); }
  bool stopped() const { return stopped_->load(); }

  // Runs `fn` on the UI thread and answers its result; directly when called there.
  // `fn` answers std::expected<T, std::string>; a stopped shell answers an error.
  template <class F>
  auto call(F fn) -> std::invoke_result_t<F&> {
    using Result = std::invoke_result_t<F&>;
    if (is_current()) return fn();
    if (stopped()) return std::unexpected(std::string(kStoppedError));
    auto promise = std::make_shared<std::promise<Result>>();
    auto future = promise->get_future();
    post([promise, fn = std::move(fn)]() mutable { promise->set_value(fn()); });
    while (future.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
      if (stopped()) return std::unexpected(std::string(kStoppedError));
    return future.get();
  }

  static constexpr std::string_view kStoppedError = "the shell is not running";

  struct Answers;  // the answer queue (ui_thread.cpp)

private:
  std::thread::id thread_;
  std::shared_ptr<std::atomic<bool>> stopped_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<Answers> answers_;
};

}  // namespace kavo::platform::gtk
