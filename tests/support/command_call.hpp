// Commands driven the way the shell drives them: a call whose reply records its answers,
// handed to the real Dispatcher over the real command table, and a bounded wait for its
// answer that fails the test instead of hanging it.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <expected>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/command_table.hpp"
#include "app/dispatcher.hpp"
#include "platform/fake/fake_app.hpp"
#include "platform/fake/fake_audio_host.hpp"
#include "platform/fake/fake_display.hpp"
#include "platform/fake/fake_launcher.hpp"
#include "platform/fake/fake_process_lister.hpp"
#include "platform/fake/fake_system_info.hpp"
#include "platform/shell/command_call.hpp"
#include "runtime/runtime.hpp"
#include "util/json.hpp"

namespace kavo::test {

using platform::shell::CommandBody;
using platform::shell::CommandResult;

// How long a wait for an answer may take before it fails the test.
inline constexpr std::chrono::milliseconds kAnswerTimeout = std::chrono::seconds(30);

// One answer of a call and the thread it came from.
struct Answer {
  CommandResult result;
  std::thread::id thread;
};

// The text of a failed result, or the dump of a good one (for test messages).
inline std::string fail_text(const CommandResult& r) { return r ? "<ok: " + r->dump() + ">" : r.error(); }

// A command call whose reply keeps the first answer and counts every answer (any thread).
struct Call {
  std::string name;  // the dispatcher takes call.name away for async rows
  platform::shell::CommandCall call;
  std::shared_ptr<std::promise<Answer>> promise = std::make_shared<std::promise<Answer>>();
  std::shared_future<Answer> future = promise->get_future().share();
  std::shared_ptr<std::atomic<int>> replies = std::make_shared<std::atomic<int>>(0);

  Call(std::string command, CommandBody body) : name(std::move(command)) {
    call.name = name;
    call.body = std::move(body);
    call.reply = [p = promise, n = replies](CommandResult r) {
      if (n->fetch_add(1) == 0) p->set_value({std::move(r), std::this_thread::get_id()});
    };
  }

  bool answered() const { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }

  // The first answer. While waiting, `main` (when given) runs the work queued for the UI
  // thread, as the shell's main loop would: a file dialog's answer, say. No answer within
  // `limit` fails the test and answers an error.
  Answer wait(platform::fake::FakeApp* main = nullptr, std::chrono::milliseconds limit = kAnswerTimeout) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      if (main) main->run_pending();
      const auto step = main ? std::chrono::milliseconds(5) : limit;
      if (future.wait_for(step) == std::future_status::ready) return future.get();
      if (std::chrono::steady_clock::now() >= end) break;
    }
    ADD_FAILURE() << "no answer to " << name << " within " << limit.count() << " ms";
    return {std::unexpected("no answer to " + name), {}};
  }
};

// Async work goes to `ctx`; a context that never runs keeps every async handler body from running.
inline app::Executors on(boost::asio::io_context& ctx) {
  return {[&ctx] { return runtime::Executor(ctx.get_executor()); }, runtime::Executor(ctx.get_executor())};
}

// Doubles of every process-wide service a command row may use: the one place where each
// feature adds its fake, so every test of the table reaches no real machine, network or user.
struct FakeServices {
  platform::fake::FakeLauncher launcher;
  platform::fake::FakeProcessLister processes;
  std::shared_ptr<platform::fake::FakeAudioHost> audio = std::make_shared<platform::fake::FakeAudioHost>();
  std::shared_ptr<platform::fake::FakeDisplay> display = std::make_shared<platform::fake::FakeDisplay>();
  platform::fake::FakeSystemInfo system_info;

  app::CommandServices services(runtime::Executor blocking) {
    app::CommandServices s;
    s.launcher = &launcher;
    s.processes = &processes;
    s.blocking = std::move(blocking);
    s.audio = audio;
    s.display = display;
    s.system_info = &system_info;
    return s;
  }
};

// The real command table behind the real Dispatcher on a runtime of its own; every call
// is made for `app` from the calling (UI) thread. `app` (and `fakes`) outlive it.
class CommandDriver {
public:
  struct Row {
    std::string name;
    platform::shell::Mode mode;
  };

  // Over `services`; an empty blocking executor is this driver's blocking pool.
  CommandDriver(platform::fake::FakeApp& app, app::CommandServices services, runtime::RuntimeOptions options = {})
      : app_(app), runtime_(options), dispatcher_(runtime_, table(std::move(services))) {}
  CommandDriver(platform::fake::FakeApp& app, FakeServices& fakes, runtime::RuntimeOptions options = {})
      : CommandDriver(app, fakes.services({}), options) {}
  // The runtime ends (and drops its tasks) before the rows its blocking jobs point at.
  ~CommandDriver() { runtime_.stop(); }
  CommandDriver(const CommandDriver&) = delete;
  CommandDriver& operator=(const CommandDriver&) = delete;

  // Dispatches `name` and waits for its answer; a name that is not a command fails the test.
  Answer call(std::string name, CommandBody body = util::Json::object()) {
    Call c = start(std::move(name), std::move(body));
    return wait(c);
  }

  // Dispatches `name` without waiting; a name that is not a command fails the test.
  Call start(std::string name, CommandBody body = util::Json::object()) {
    Call c(std::move(name), std::move(body));
    EXPECT_TRUE(dispatcher_.dispatch(app_, c.call)) << "not a command: " << c.name;
    return c;
  }

  // The first answer of `c`, running the app's UI-thread work meanwhile.
  Answer wait(const Call& c, std::chrono::milliseconds limit = kAnswerTimeout) { return c.wait(&app_, limit); }

  // The rows of the table, in its order.
  const std::vector<Row>& rows() const { return rows_; }
  const app::Dispatcher& dispatcher() const { return dispatcher_; }
  runtime::Runtime& runtime() { return runtime_; }

private:
  std::vector<platform::shell::CommandRow> table(app::CommandServices services) {
    if (!services.blocking) services.blocking = runtime_.blocking_executor();
    auto rows = app::command_table(services);
    for (const auto& row : rows) rows_.push_back({std::string(row.name), row.mode});
    return rows;
  }

  platform::fake::FakeApp& app_;
  std::vector<Row> rows_;
  runtime::Runtime runtime_;
  app::Dispatcher dispatcher_;
};

}  // namespace kavo::test
