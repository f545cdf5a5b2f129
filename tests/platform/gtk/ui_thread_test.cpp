// Calls onto the UI thread from other threads, and what they answer once the shell stops.
#include "platform/gtk/ui_thread.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <vector>
#include <expected>
#include <future>
#include <string>
#include <thread>

namespace {

using kavo::platform::gtk::UiThread;
using namespace std::chrono_literals;
using Answer = std::expected<int, std::string>;

// Runs the default main context on this thread until `done` is ready.
template <class T>
void iterate_until(std::future<T>& done) {
  const auto end = std::chrono::steady_clock::now() + 30s;
  while (done.wait_for(0ms) != std::future_status::ready && std::chrono::steady_clock::now() < end)
    g_main_context_iteration(nullptr, FALSE);
}

// Waits until a source is pending on the default main context, without dispatching it.
bool wait_pending() {
  const auto end = std::chrono::steady_clock::now() + 30s;
  while (!g_main_context_pending(nullptr))
    if (std::chrono::steady_clock::now() > end) return false;
    else std::this_thread::sleep_for(1ms);
  return true;
}

TEST(UiThread, CallFromAnotherThreadRunsOnTheUiThread) {
  UiThread ui;
  const auto ui_id = std::this_thread::get_id();
  auto worker = std::async(std::launch::async, [&] {
    return ui.call([&]() -> Answer { return std::this_thread::get_id() == ui_id ? 1 : 0; });
  });
  iterate_until(worker);
  const auto answer = worker.get();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, 1);
  // On the UI thread itself the call runs at once.
  EXPECT_EQ(ui.call([]() -> Answer { return 2; }), Answer(2));
}

// The shell stops while a call is queued: the queued work is dropped, and the
// caller gets the stopped error instead of an exception from the abandoned answer.
TEST(UiThread, CallQueuedWhenTheShellStopsAnswersTheStoppedError) {
  UiThread ui;
  bool ran = false;
  auto worker = std::async(std::launch::async, [&] { return ui.call([&]() -> Answer { return ran = true, 1; }); });
  ASSERT_TRUE(wait_pending());
  ui.stop();
  g_main_context_iteration(nullptr, FALSE);  // drops the queued call at once
  Answer answer = Answer(0);
  ASSERT_NO_THROW(answer = worker.get());
  EXPECT_FALSE(ran);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), UiThread::kStoppedError);
  // Later calls from other threads give up at once; posted work is dropped.
  EXPECT_EQ(std::async(std::launch::async, [&] { return ui.call([]() -> Answer { return 3; }); }).get(),
            Answer(std::unexpected(std::string(UiThread::kStoppedError))));
  ui.post([&] { ran = true; });
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_FALSE(ran);
}

// A flood of answers, each a little work, from another thread: they all run in order,
// in several slices, and a source of painting's priority runs between the slices.
TEST(UiThread, AFloodOfAnswersLeavesRoomForFrames) {
  UiThread ui;
  constexpr int kAnswers = 400;
  std::vector<int> order;
  std::atomic<int> delivered{0};
  const auto work = [] {  // about half a millisecond of work on the UI thread
    const auto until = std::chrono::steady_clock::now() + 500us;
    while (std::chrono::steady_clock::now() < until) {
    }
  };
  auto sender = std::async(std::launch::async, [&] {
    for (int i = 0; i < kAnswers; ++i)
      ui.post_answer([&, i] {
        work();
        order.push_back(i);
        delivered.fetch_add(1);
      });
  });
  sender.get();

  // Stands for the frame clock: ready every millisecond at the priority of painting.
  struct Frames {
    std::atomic<int>* delivered;
    std::vector<int> seen;  // answers delivered at each frame
    std::chrono::steady_clock::time_point last;
    double longest_gap_ms = 0;
  } frames{&delivered, {}, std::chrono::steady_clock::now(), 0};
  GSource* painter = g_timeout_source_new(1);
  g_source_set_priority(painter, G_PRIORITY_HIGH_IDLE + 20);
  g_source_set_callback(
      painter,
      [](gpointer data) -> gboolean {
        auto& f = *static_cast<Frames*>(data);
        const auto now = std::chrono::steady_clock::now();
        f.longest_gap_ms = std::max(f.longest_gap_ms, std::chrono::duration<double, std::milli>(now - f.last).count());
        f.last = now;
        f.seen.push_back(f.delivered->load());
        return G_SOURCE_CONTINUE;
      },
      &frames, nullptr);
  g_source_attach(painter, nullptr);
  const auto end = std::chrono::steady_clock::now() + 30s;
  while (delivered.load() < kAnswers && std::chrono::steady_clock::now() < end) g_main_context_iteration(nullptr, TRUE);
  g_source_destroy(painter);
  g_source_unref(painter);

  ASSERT_EQ(delivered.load(), kAnswers);
  std::vector<int> expected(kAnswers);
  for (int i = 0; i < kAnswers; ++i) expected[i] = i;
  EXPECT_EQ(order, expected);
  EXPECT_GT(ui.answer_slices(), 1u);
  const bool framed_between =
      std::ranges::any_of(frames.seen, [](int n) { return n > 0 && n < kAnswers; });
  EXPECT_TRUE(framed_between) << "no frame ran while answers were still waiting";
  std::printf("[measure] %d answers of 0.5 ms: %llu slices, longest gap between frames %.1f ms\n", kAnswers,
              static_cast<unsigned long long>(ui.answer_slices()), frames.longest_gap_ms);
}

}  // namespace
