// Calls onto the UI thread from other threads, and what they answer once the shell stops.
#include "platform/gtk/ui_thread.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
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

}  // namespace
