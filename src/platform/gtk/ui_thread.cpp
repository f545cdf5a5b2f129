#include "platform/gtk/ui_thread.hpp"

#include <glib.h>

#include <deque>
#include <mutex>

namespace kavo::platform::gtk {

namespace {

struct Posted {
  std::function<void()> fn;
  std::shared_ptr<std::atomic<bool>> stopped;
};

gboolean run_posted(gpointer data) {
  auto* posted = static_cast<Posted*>(data);
  if (!posted->stopped->load()) posted->fn();
  return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) { delete static_cast<Posted*>(data); }

}  // namespace

// The answers waiting for the UI thread, and whether a slice source is armed for them.
struct UiThread::Answers {
  std::mutex mutex;
  std::deque<std::function<void()>> queue;
  bool armed = false;
  std::atomic<std::uint64_t> slices{0};
  std::shared_ptr<std::atomic<bool>> stopped;
};

namespace {

struct AnswerSource {
  std::shared_ptr<UiThread::Answers> answers;
};

// Just below painting (GDK_PRIORITY_REDRAW): frames go first, then a slice of answers.
constexpr int kAnswerPriority = G_PRIORITY_HIGH_IDLE + 21;

}  // namespace

UiThread::UiThread() : thread_(std::this_thread::get_id()), answers_(std::make_shared<Answers>()) {
  answers_->stopped = stopped_;
}

std::uint64_t UiThread::answer_slices() const { return answers_->slices.load(); }

void UiThread::post_answer(std::function<void()> fn) {
  if (stopped()) return;
  {
    std::lock_guard lock(answers_->mutex);
    answers_->queue.push_back(std::move(fn));
    if (answers_->armed) return;
    answers_->armed = true;
  }
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, kAnswerPriority);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        auto& answers = *static_cast<AnswerSource*>(data)->answers;
        answers.slices.fetch_add(1);
        const auto end = std::chrono::steady_clock::now() + kAnswerSlice;
        for (;;) {
          std::function<void()> next;
          {
            std::lock_guard lock(answers.mutex);
            if (answers.queue.empty() || answers.stopped->load()) {
              answers.queue.clear();
              answers.armed = false;
              return G_SOURCE_REMOVE;
            }
            next = std::move(answers.queue.front());
            answers.queue.pop_front();
          }
          next();
          if (std::chrono::steady_clock::now() >= end) return G_SOURCE_CONTINUE;
        }
      },
      new AnswerSource{answers_}, [](gpointer data) { delete static_cast<AnswerSource*>(data); });
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

void UiThread::post(std::function<void()> fn) {
  if (stopped()) return;
  // An idle source on the default context: unlike g_main_context_invoke it never
  // runs inline, even on the thread that owns the context.
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, run_posted, new Posted{std::move(fn), stopped_}, free_posted);
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

}  // namespace kavo::platform::gtk
