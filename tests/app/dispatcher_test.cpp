/*
 * Pins what a page sees when it calls a command: the exact error texts, whether the answer comes
 * inside dispatch or later from another thread, and that it comes once. Some tests use small rows
 * made on the spot, while the Table tests run the rows of command_table against fakes. A Call
 * carries the request and records its reply. An io_context that is never run keeps async work
 * queued, so that only inline answers can arrive; a Runtime or CommandDriver has threads of its
 * own that finish the work.
 */
#include "app/dispatcher.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <future>
#include <map>
#include <set>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "features/voice_pipeline/local_stt_cancel.hpp"
#include "app/setup_hook.hpp"
#include "app_test_support.hpp"
#include "platform/fake/fake_app.hpp"
#include "features/settings/session_history.hpp"
#include "features/settings/stt_config.hpp"
#include "support/command_call.hpp"
#include "support/temp_dir.hpp"
#include "util/atomic_file.hpp"
#include "util/clock.hpp"
#include "util/json.hpp"

namespace kavo::app {
namespace {

using namespace platform::shell;
using kavo::test::Call;
using kavo::test::CommandDriver;
using kavo::test::fail_text;
using kavo::test::FakeServices;
using kavo::test::on;
using platform::fake::FakeApp;

Json obj(std::string_view text) { return Json::parse(text); }

// ---- argument and state reading, on a command shaped like set_ws_url ----

struct Creds {};

struct DecodeCase {
  std::string body;
  std::string expected;  // error text
};

// Sends one body through a Dispatcher that holds a single row, so that a test can compare the
// answer as a plain value.
class ArgumentTexts : public ::testing::Test {
protected:
  kavo::test::TempDir dir;
  // dir has to be declared before app, which takes its path on construction and is destroyed
  // before the folder is.
  FakeApp app{{"main"}, dir.path()};
  boost::asio::io_context unused;

  CommandResult call(const CommandRow& row, platform::shell::CommandBody body) {
    Dispatcher d(on(unused), [&] {
      std::vector<CommandRow> rows;
      rows.push_back(row);
      return rows;
    }());
    Call c(std::string(row.name), std::move(body));
    EXPECT_TRUE(d.dispatch(app, c.call));
    // Nothing runs the context behind this Dispatcher, so an answer that has not come by now could
    // not come later either.
    EXPECT_TRUE(c.answered());
    return c.wait().result;
  }
};

// The readers listed after the handler match its parameters after App& by position, and their
// order decides which failure is reported first. Creds stays unnamed in the handler because only
// its being managed matters here.
CommandRow set_ws_url_like() {
  return sync_command(
      "set_ws_url",
      [](App&, std::string url, std::string session, std::uint64_t expires, std::shared_ptr<Creds>) -> CommandResult {
        return Json{{"url", url}, {"session", session}, {"expires", expires}};
      },
      text("url"), text("sessionId"), u64("expiresAtMs"), state<Creds>("creds"));
}

TEST_F(ArgumentTexts, ArgumentErrorsNameKeyAndCommandFirstFailureWins) {
  // Where several parameters are bad, only the first is named: with url null and expiresAtMs
  // missing, the text speaks of url. 18446744073709551616 is one more than a u64 can hold, so it
  // reaches the reader as a floating-point number and is refused by type. One less is accepted,
  // and reading then goes on to the state.
  const std::vector<DecodeCase> cases = {
      {R"({})", "invalid args `url` for command `set_ws_url`: command set_ws_url missing required key url"},
      {R"({"url": 1})", "invalid args `url` for command `set_ws_url`: invalid type: integer `1`, expected a string"},
      {R"({"url": null, "sessionId": "s"})",
       "invalid args `url` for command `set_ws_url`: invalid type: null, expected a string"},
      {R"({"url": "wss://h", "sessionId": "s"})",
       "invalid args `expiresAtMs` for command `set_ws_url`: command set_ws_url missing required key expiresAtMs"},
      {R"({"url": "wss://h", "sessionId": "s", "expiresAtMs": -1})",
       "invalid args `expiresAtMs` for command `set_ws_url`: invalid value: integer `-1`, expected u64"},
      {R"({"url": "wss://h", "sessionId": "s", "expiresAtMs": 1.5})",
       "invalid args `expiresAtMs` for command `set_ws_url`: invalid type: floating point `1.5`, expected u64"},
      {R"({"url": "wss://h", "sessionId": "s", "expiresAtMs": 18446744073709551616})",
       "invalid args `expiresAtMs` for command `set_ws_url`: invalid type: floating point `1.8446744073709552e19`, "
       "expected u64"},
      {R"({"url": "wss://h", "sessionId": "s", "expiresAtMs": "5"})",
       "invalid args `expiresAtMs` for command `set_ws_url`: invalid type: string \"5\", expected u64"},
      // Arguments pass; the state is the next parameter.
      {R"({"url": "wss://h", "sessionId": "s", "expiresAtMs": 18446744073709551615})",
       "state not managed for field `creds` on command `set_ws_url`. You must call manage() for this state before "
       "using this command"},
  };
  const auto row = set_ws_url_like();
  for (const auto& c : cases) {
    auto body = util::parse_strict(c.body);
    // A body that does not parse is a mistake in the table above, not a result of the dispatcher,
    // so the test stops there.
    ASSERT_TRUE(body) << c.body;
    const auto r = call(row, *body);
    ASSERT_FALSE(r) << c.body;
    EXPECT_EQ(r.error(), c.expected) << c.body;
    EXPECT_FALSE(r.error().ends_with(": ")) << "detail missing for " << c.body;
  }
}

TEST_F(ArgumentTexts, AllParametersReadHandsTypedValuesAndIgnoresUndeclaredMembers) {
  // With the state managed, the arguments that ended in the state error above now reach the
  // handler.
  app.states().manage(std::make_shared<Creds>());
  const auto r = call(set_ws_url_like(),
                      obj(R"({"requestId": 9, "url": "wss://h", "sessionId": "s", "expiresAtMs": 18446744073709551615})"));
  ASSERT_TRUE(r) << fail_text(r);
  // The largest u64 has to come back digit for digit; a detour through a double would round it up
  // to 2^64. requestId has no reader, so it neither fails the call nor shows up in the answer.
  EXPECT_EQ(*r, (Json{{"url", "wss://h"}, {"session", "s"}, {"expires", 18446744073709551615ull}}));
}

TEST_F(ArgumentTexts, BytesBodyIsRefusedForTheFirstKeyedParameter) {
  // Raw bytes have no keys to look up, so the first keyed parameter already refuses them and the
  // later ones do not appear in the text.
  const auto r = call(set_ws_url_like(), std::vector<std::uint8_t>{1, 2, 3});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "command set_ws_url expected a value for key url but the IPC call used a bytes payload");
}

TEST_F(ArgumentTexts, OptionalArgumentTakesMissingOrNullAsAbsent) {
  // opt turns a missing key or null into nullopt, but it does not swallow a wrong type: the 3
  // below is still refused with the text reader's own message.
  const auto row = sync_command(
      "start_mic",
      [](App&, std::optional<std::string> device) -> CommandResult { return device ? Json(*device) : Json("<none>"); },
      opt(text("deviceId")));
  struct Case {
    std::string body;
    CommandResult expected;
  };
  const std::vector<Case> cases = {
      {R"({})", Json("<none>")},
      {R"({"deviceId": null})", Json("<none>")},
      {R"({"deviceId": "Mic::0"})", Json("Mic::0")},
      {R"({"deviceId": 3})",
       std::unexpected(std::string(
           "invalid args `deviceId` for command `start_mic`: invalid type: integer `3`, expected a string"))},
  };
  for (const auto& c : cases) EXPECT_EQ(call(row, obj(c.body)), c.expected) << c.body;
}

TEST_F(ArgumentTexts, VoidHandlerAnswersNullAndHandlerErrorIsItsText) {
  const auto ok = sync_command("void_cmd", [](App&) -> std::expected<void, std::string> { return {}; });
  const auto bad = sync_command("fail_cmd", [](App&) -> CommandResult { return std::unexpected(std::string("boom")); });
  // A handler without a value still needs a reply the page can read, which is JSON null. An error
  // from a handler is passed on bare, without the "invalid args" prefix that failed readers add.
  EXPECT_EQ(call(ok, Json::object()), CommandResult(Json(nullptr)));
  EXPECT_EQ(call(bad, Json::object()), CommandResult(std::unexpected(std::string("boom"))));
}

// ---- modes ----

class Modes : public ::testing::Test {
protected:
  kavo::test::TempDir dir;
  FakeApp app{{"main"}, dir.path()};
  // Declared last and therefore destroyed first, while app and dir, which handlers on its threads
  // may be using, still exist.
  runtime::Runtime rt;
};

TEST_F(Modes, SyncAnswersInsideTheDispatchCallOnTheCallingThread) {
  std::vector<CommandRow> rows;
  rows.push_back(sync_command("sync_cmd", [](App&) -> CommandResult { return Json(1); }));
  Dispatcher d(rt, std::move(rows));
  Call c("sync_cmd", Json::object());
  ASSERT_TRUE(d.dispatch(app, c.call));
  // Checked before wait(), which would also be content with an answer that came later.
  ASSERT_TRUE(c.answered());
  const auto a = c.wait();
  EXPECT_EQ(a.result, CommandResult(Json(1)));
  EXPECT_EQ(a.thread, std::this_thread::get_id());
}

TEST_F(Modes, AsyncReturnsAtOnceAndAnswersLaterFromARuntimeThread) {
  // The handler blocks on a future that the test controls, so the "not answered" check below does
  // not depend on timing. Were the handler run inside dispatch, dispatch could not return before
  // the release.
  auto release = std::make_shared<std::promise<void>>();
  std::shared_future<void> released = release->get_future().share();
  std::vector<CommandRow> rows;
  rows.push_back(async_command(
      "async_cmd",
      [released](App&, std::string line) -> CommandResult {
        released.wait();
        return Json(line);
      },
      text("line")));
  Dispatcher d(rt, std::move(rows));
  Call c("async_cmd", obj(R"({"line": "hi"})"));
  ASSERT_TRUE(d.dispatch(app, c.call));
  EXPECT_FALSE(c.answered());
  release->set_value();
  const auto a = c.wait();
  EXPECT_EQ(a.result, CommandResult(Json("hi")));
  EXPECT_NE(a.thread, std::this_thread::get_id());
  // The count is read after the answer has arrived, to catch a second reply to the same call.
  EXPECT_EQ(*c.replies, 1);
}

TEST_F(Modes, SyncHandlerMayDeferItsAnswerToTheBlockingPool) {
  auto release = std::make_shared<std::promise<void>>();
  std::shared_future<void> released = release->get_future().share();
  std::vector<CommandRow> rows;
  rows.push_back(sync_command(
      "defer_cmd",
      [released](App&, std::string line) -> SyncAnswer {
        // The work outlives the handler's own call, so it captures line by value; a reference to
        // the parameter would dangle by the time the work runs.
        return Deferred{[released, line]() -> CommandResult {
          released.wait();
          return Json(line);
        }};
      },
      text("line")));
  rows.push_back(sync_command("defer_throw", [](App&) -> SyncAnswer {
    return Deferred{[]() -> CommandResult { throw std::runtime_error("deferred broke"); }};
  }));
  // A Deferred that holds no callable must still lead to an error answer, since the page would
  // otherwise wait for a reply that nothing sends.
  rows.push_back(sync_command("defer_empty", [](App&) -> SyncAnswer { return Deferred{}; }));
  Dispatcher d(rt, std::move(rows));
  // Deferring is the handler's choice for one call; the row itself keeps counting as sync.
  EXPECT_EQ(d.find("defer_cmd")->mode, Mode::Sync);

  Call c("defer_cmd", obj(R"({"line": "hi"})"));
  ASSERT_TRUE(d.dispatch(app, c.call));
  EXPECT_FALSE(c.answered()) << "the dispatch call returns before the deferred work ends";
  release->set_value();
  const auto a = c.wait();
  EXPECT_EQ(a.result, CommandResult(Json("hi")));
  EXPECT_NE(a.thread, std::this_thread::get_id());
  EXPECT_EQ(*c.replies, 1);

  // A refused argument is still answered at once.
  Call bad("defer_cmd", Json::object());
  // The handler is not reached without its argument, so there is no Deferred and the answer is
  // there when dispatch returns.
  ASSERT_TRUE(d.dispatch(app, bad.call));
  ASSERT_TRUE(bad.answered());
  EXPECT_EQ(bad.wait().result.error(),
            "invalid args `line` for command `defer_cmd`: command defer_cmd missing required key line");

  Call thrown("defer_throw", Json::object());
  Call empty("defer_empty", Json::object());
  ASSERT_TRUE(d.dispatch(app, thrown.call));
  ASSERT_TRUE(d.dispatch(app, empty.call));
  // The exception is thrown on another thread, long after the handler returned, and its what()
  // text must still become the answer.
  EXPECT_EQ(thrown.wait().result.error(), "deferred broke");
  EXPECT_EQ(empty.wait().result.error(), "deferred answer without work");
  EXPECT_EQ(*thrown.replies, 1);
  EXPECT_EQ(*empty.replies, 1);
}

TEST_F(Modes, BlockingRowMayAnswerDeferredToo) {
  std::vector<CommandRow> rows;
  // The row's handler returns a Deferred instead of a result. The page must get one reply in all,
  // holding the 7 from the deferred work.
  rows.push_back(async_blocking_command("defer_blocking", [](App&) -> SyncAnswer {
    return Deferred{[]() -> CommandResult { return Json(7); }};
  }));
  Dispatcher d(rt, std::move(rows));
  Call c("defer_blocking", Json::object());
  ASSERT_TRUE(d.dispatch(app, c.call));
  const auto a = c.wait();
  EXPECT_EQ(a.result, CommandResult(Json(7)));
  EXPECT_NE(a.thread, std::this_thread::get_id());
  EXPECT_EQ(*c.replies, 1);
}

TEST_F(Modes, AsyncCallsRunSideBySide) {
  // Each handler waits until both have started: this only ends when the two calls
  // run at the same time.
  struct Meeting {
    // Guards arrived, which both handlers change and read from different threads.
    std::mutex mutex;
    std::condition_variable cv;
    int arrived = 0;
  };
  auto meeting = std::make_shared<Meeting>();
  std::vector<CommandRow> rows;
  rows.push_back(async_command("meet_cmd", [meeting](App&) -> CommandResult {
    std::unique_lock lock(meeting->mutex);
    ++meeting->arrived;
    meeting->cv.notify_all();
    // Waiting gives up the mutex, which lets the second handler in. The predicate is tested before
    // the first sleep, so the later arrival sees 2 at once and does not miss its own notification.
    // If calls ran one after the other, the first would time out with arrived at 1 and answer
    // false, failing the test instead of hanging it.
    const bool met = meeting->cv.wait_for(lock, std::chrono::seconds(10), [&] { return meeting->arrived == 2; });
    return Json(met);
  }));
  Dispatcher d(rt, std::move(rows));
  Call first("meet_cmd", Json::object());
  Call second("meet_cmd", Json::object());
  ASSERT_TRUE(d.dispatch(app, first.call));
  ASSERT_TRUE(d.dispatch(app, second.call));
  EXPECT_EQ(first.wait().result, CommandResult(Json(true)));
  EXPECT_EQ(second.wait().result, CommandResult(Json(true)));
}

TEST_F(Modes, OrderedCallsRunOneAtATimeInDispatchOrderBesideTheOthers) {
  // The first ordered call waits until released; the unordered one still runs, and the
  // ordered ones after it start only once the call before them has answered.
  struct Log {
    // The handlers add their events from runtime threads, so each access to the list takes this
    // mutex.
    std::mutex mutex;
    std::vector<std::string> events;
    void add(std::string e) {
      std::lock_guard lock(mutex);
      events.push_back(std::move(e));
    }
  };
  auto log = std::make_shared<Log>();
  auto release = std::make_shared<std::promise<void>>();
  std::shared_future<void> released = release->get_future().share();
  std::vector<CommandRow> rows;
  rows.push_back(in_call_order(async_command(
      "slow_first",
      [log, released](App&) -> CommandResult {
        log->add("slow start");
        // Holds the ordered run at its head until the test has dispatched everything else.
        released.wait();
        log->add("slow end");
        return Json(1);
      })));
  rows.push_back(in_call_order(async_command(
      "ordered_cmd",
      [log](App&, std::string tag) -> runtime::Task<CommandResult> {
        log->add(tag + " start");
        // Posting to its own executor suspends the coroutine once between its two log entries. If
        // the next ordered call started at that suspension instead of after the answer, its
        // "start" would land before this "end" and the log comparison would fail.
        co_await boost::asio::post(co_await boost::asio::this_coro::executor, boost::asio::use_awaitable);
        log->add(tag + " end");
        co_return Json(tag);
      },
      text("tag"))));
  rows.push_back(async_command("free_cmd", [log](App&) -> CommandResult {
    log->add("free");
    return Json(0);
  }));
  Dispatcher d(rt, std::move(rows));
  Call slow("slow_first", Json::object());
  // This call queues behind slow_first with its argument missing. It logs nothing, and its refusal
  // must not break the run for a, b and c behind it.
  Call bad("ordered_cmd", Json::object());
  std::vector<std::unique_ptr<Call>> tagged;
  ASSERT_TRUE(d.dispatch(app, slow.call));
  ASSERT_TRUE(d.dispatch(app, bad.call));
  for (const char* tag : {"a", "b", "c"}) {
    tagged.push_back(std::make_unique<Call>("ordered_cmd", Json{{"tag", tag}}));
    ASSERT_TRUE(d.dispatch(app, tagged.back()->call));
  }
  Call free("free_cmd", Json::object());
  ASSERT_TRUE(d.dispatch(app, free.call));
  // Waited for before the release, so this line can only be passed if the unordered call got
  // through while slow_first was still blocked.
  EXPECT_EQ(free.wait().result, CommandResult(Json(0))) << "an unordered call does not wait for the ordered ones";
  // Certain at this point, not a matter of timing: slow_first cannot end before the release, and
  // the tagged calls wait behind it.
  EXPECT_FALSE(tagged.front()->answered());
  release->set_value();
  for (std::size_t i = 0; i < tagged.size(); ++i)
    EXPECT_EQ(tagged[i]->wait().result, CommandResult(Json(std::string(1, static_cast<char>('a' + i)))));
  EXPECT_EQ(slow.wait().result, CommandResult(Json(1)));
  EXPECT_EQ(bad.wait().result.error(),
            "invalid args `tag` for command `ordered_cmd`: command ordered_cmd missing required key tag");
  {
    std::lock_guard lock(log->mutex);
    // The unordered entry may land before or after "slow start", depending on the threads, so it
    // is taken out before the fixed order is compared.
    std::erase(log->events, "free");
    EXPECT_EQ(log->events, (std::vector<std::string>{"slow start", "slow end", "a start", "a end", "b start", "b end",
                                                     "c start", "c end"}));
  }

  // Once drained, a new ordered call starts a new run.
  Call later("ordered_cmd", Json{{"tag", "d"}});
  // By now the earlier ordered calls have all answered, so no running call is left to start this
  // one.
  ASSERT_TRUE(d.dispatch(app, later.call));
  EXPECT_EQ(later.wait().result, CommandResult(Json("d")));
}

TEST_F(Modes, AsyncHandlerMayBeATaskThatWaits) {
  std::vector<CommandRow> rows;
  rows.push_back(async_command(
      "task_cmd",
      [](App&, std::uint32_t n) -> runtime::Task<CommandResult> {
        // Suspends once, so the dispatcher has to wait for the task's end and cannot take its
        // result from the first step. n must survive the suspension: 41 comes back as 42.
        co_await boost::asio::post(co_await boost::asio::this_coro::executor, boost::asio::use_awaitable);
        co_return Json(n + 1);
      },
      u32("n")));
  Dispatcher d(rt, std::move(rows));
  Call ok("task_cmd", obj(R"({"n": 41})"));
  Call bad("task_cmd", obj(R"({})"));
  ASSERT_TRUE(d.dispatch(app, ok.call));
  ASSERT_TRUE(d.dispatch(app, bad.call));
  EXPECT_EQ(ok.wait().result, CommandResult(Json(42)));
  // A coroutine handler gets the same text for a missing argument as a plain one.
  EXPECT_EQ(bad.wait().result.error(), "invalid args `n` for command `task_cmd`: command task_cmd missing required key n");
}

TEST_F(Modes, ThrowingHandlerStillAnswersOnce) {
  std::vector<CommandRow> rows;
  // An exception that leaves a handler, in either mode, must be turned into an error answer with
  // its what() text; without that the page would get no reply.
  rows.push_back(sync_command("throw_sync", [](App&) -> CommandResult { throw std::runtime_error("sync broke"); }));
  rows.push_back(async_command("throw_async", [](App&) -> CommandResult { throw std::runtime_error("async broke"); }));
  Dispatcher d(rt, std::move(rows));
  Call s("throw_sync", Json::object());
  Call a("throw_async", Json::object());
  ASSERT_TRUE(d.dispatch(app, s.call));
  ASSERT_TRUE(d.dispatch(app, a.call));
  EXPECT_EQ(s.wait().result.error(), "sync broke");
  EXPECT_EQ(a.wait().result.error(), "async broke");
}

// ---- the command table ----

struct NamedMode {
  std::string_view name;
  Mode mode;
};

constexpr Mode S = Mode::Sync;
constexpr Mode A = Mode::Async;
// Written out by hand, apart from command_table, so that adding, removing or renaming a command,
// or moving it between sync and async, fails the comparison until this list is changed too. Each
// name must appear once, because the tests compare its size with the number of rows.
const std::vector<NamedMode> kAllCommands = {
    {"diag_log", S}, {"stop_mic", A}, {"start_mic", A}, {"set_ws_url", A}, {"launch_game", S},
    {"stt_get_mode", A}, {"stt_set_mode", A}, {"stop_pre_roll", A}, {"dispatch_tool", A},
    {"start_pre_roll", A}, {"send_ws_control", A}, {"clear_ws_session", A}, {"commit_local_stt", A},
    {"cancel_local_stt", S}, {"stt_get_language", A}, {"stt_set_language", A}, {"local_config_get", A},
    {"focus_hub_window", A}, {"get_audio_devices", S}, {"whisper_has_model", S}, {"whisper_benchmark", A},
    {"whisper_self_test", A}, {"list_audio_devices", S}, {"whisper_load_model", A}, {"whisper_transcribe", A},
    {"whisper_model_info", S}, {"stop_local_mic_test", A}, {"session_history_get", A},
    {"overlay_assets_list", S}, {"select_visual_image", A}, {"ignore_game_process", S},
    {"hotkey_get_bindings", S}, {"hotkey_get_status", S}, {"start_local_mic_test", A}, {"transcribe_debug_wav", A},
    {"detect_os_locale_cmd", S}, {"session_history_save", A}, {"bind_game_executable", S},
    {"browser_pane_history", S}, {"hotkey_set_capturing", S}, {"transcribe_local_only", A},
    {"detect_games_snapshot", S}, {"browser_pane_navigate", S}, {"hotkey_apply_bindings", S},
    {"hotkey_reset_bindings", S}, {"reset_local_stt_cancel", S}, {"whisper_download_model", A},
    {"select_game_executable", A}, {"enumerate_monitors_cmd", A}, {"move_overlay_to_corner", A},
    {"whisper_recommend_model", A}, {"capture_screen_snapshot", A}, {"whisper_get_model_config", A},
    {"remove_visual_image_copy", S}, {"open_game_install_folder", S}, {"browser_pane_current_url", S},
    {"list_game_detection_store", S}, {"snapshot_pre_roll_on_press", A}, {"whisper_set_model_override", A},
    {"enter_authenticated_ws_mode", A}, {"local_config_set_budget_cap", A}, {"whisper_clear_model_override", A},
    {"set_overlay_interactive_rect", S}, {"remove_game_executable_binding", S},
    {"local_config_set_auto_escalation", A}, {"clamp_overlay_position_to_screens", A},
    {"local_config_set_budget_caps_enabled", A},
};
// The shell component operations served by the table (the updater's), beside those commands.
const std::vector<NamedMode> kComponentRows = {
    {"plugin:updater|check", A}, {"plugin:updater|download", A}, {"plugin:updater|install", A},
    {"plugin:updater|download_and_install", A}, {"plugin:resources|close", S},
};

// Gives each test the rows of command_table with a fresh folder, a fake app with three windows and
// fake services. Tests that need async handlers to run build a CommandDriver from the same app and
// fakes instead of calling idle_table().
class Table : public ::testing::Test {
protected:
  kavo::test::TempDir dir;
  FakeApp app{{"main", "popup", "kavo-browser-pane"}, dir.path()};
  FakeServices fakes;
  // Async and blocking work queued here never runs, so no async handler body runs.
  boost::asio::io_context never_run;

  // Builds a new set of rows on each call, so a Dispatcher can take them over without affecting
  // another use.
  std::vector<CommandRow> idle_table() { return command_table(fakes.services(never_run.get_executor())); }
};

TEST_F(Table, HoldsExactlyTheSixtySevenCommandsWithTheirModes) {
  const auto rows = idle_table();
  ASSERT_EQ(kAllCommands.size(), 67u);
  std::map<std::string_view, Mode> got;
  for (const auto& row : rows) {
    // emplace leaves an existing entry alone and returns false, which is how a name registered
    // twice is noticed.
    EXPECT_TRUE(got.emplace(row.name, row.mode).second) << "twice: " << row.name;
    // A row's mode has to agree with the handler it carries: Mode::Async needs the async one, any
    // other mode the sync one.
    EXPECT_TRUE(row.mode == Mode::Async ? static_cast<bool>(row.async) : static_cast<bool>(row.sync)) << row.name;
  }
  // Equal sizes together with the lookups below leave no room for an extra row: 67 commands and 5
  // component rows make 72, and each of them must be found.
  ASSERT_EQ(got.size(), kAllCommands.size() + kComponentRows.size());
  std::size_t sync = 0;
  for (const auto& [name, mode] : kAllCommands) {
    auto it = got.find(name);
    ASSERT_NE(it, got.end()) << name;
    // Compares through is_async and not the mode itself, so a row of a different mode that also
    // counts as async still matches an A in the list.
    EXPECT_EQ(is_async(it->second), mode == Mode::Async) << name;
    sync += mode == Mode::Sync;
  }
  // Counts the S entries of the hand-written list, which leaves 41 async ones.
  EXPECT_EQ(sync, 26u);
  for (const auto& [name, mode] : kComponentRows) {
    auto it = got.find(name);
    ASSERT_NE(it, got.end()) << name;
    EXPECT_EQ(is_async(it->second), mode == Mode::Async) << name;
  }
}

TEST_F(Table, ATurnsStartRunsInCallOrderAndTheStopDoesNot) {
  // The page sends a turn's start without waiting between its steps.
  std::set<std::string_view> ordered;
  for (const auto& row : idle_table())
    if (row.ordered) ordered.insert(row.name);
  // Compares the whole set, so a row that gains or loses its ordering fails. stop_mic is not in
  // it, so a stop does not queue behind a start that is still running.
  EXPECT_EQ(ordered, (std::set<std::string_view>{"send_ws_control", "snapshot_pre_roll_on_press", "start_mic"}));
}

TEST_F(Table, EveryNameIsHandledSyncOnesAnswerInline) {
  // Async work is queued on a context that never runs, so no handler body runs here.
  const Dispatcher d(on(never_run), idle_table());
  // Sync rows that read a store file hand the reading to the blocking pool (which never
  // runs here); with no arguments to refuse, they answer from there.
  const std::set<std::string_view> reads_a_file = {"list_game_detection_store", "detect_games_snapshot"};
  for (const auto& [name, mode] : kAllCommands) {
    // An empty object is enough for each row: a sync one either refuses the missing argument or
    // runs without any, and both count as an answer.
    Call c(std::string(name), Json::object());
    ASSERT_TRUE(d.dispatch(app, c.call)) << name;
    if (mode == Mode::Sync && !reads_a_file.contains(name)) {
      EXPECT_TRUE(c.answered()) << name;
      EXPECT_EQ(*c.replies, 1) << name;
    } else {
      // dispatch has accepted the call, so silence here means that the work was queued and not run
      // inline.
      EXPECT_FALSE(c.answered()) << name;
    }
  }
}

TEST_F(Table, EveryAsyncRowAnswersOnceFromARuntimeThread) {
  // Each row of the table as it stands, with an empty argument object; what a handler
  // would ask of the machine or the user goes to the fakes.
  CommandDriver commands(app, fakes);
  // All calls are started before the first is waited for, so the rows also run beside one another.
  std::vector<Call> calls;
  for (const auto& row : commands.rows())
    if (is_async(row.mode)) calls.push_back(commands.start(row.name));
  // Without this check, a table with no async rows would pass the loops below unnoticed.
  ASSERT_FALSE(calls.empty());
  for (const auto& c : calls) EXPECT_NE(commands.wait(c).thread, std::this_thread::get_id()) << c.name;
  // Stopped, the runtime has ended or dropped every task: no answer can follow.
  commands.runtime().stop();
  // Read only after the stop, because a count taken earlier could miss a second reply still on its
  // way.
  for (const auto& c : calls) EXPECT_EQ(*c.replies, 1) << c.name;
}

TEST_F(Table, HistorySavesDoNotHoldTheWorkersFromOtherAsyncRows) {
  // There are as many workers as blocked saves. If the saves occupied worker threads, both workers
  // would be stuck and stop_mic below would get no answer.
  CommandDriver commands(app, fakes, {.worker_threads = 2, .blocking_threads = 4});
  std::string turns = "[";
  // Each turn is 211 bytes, so 20000 of them make about 4.2 MB. Only the first goes without a
  // leading comma, which keeps the text a valid JSON array.
  for (int i = 0; i < 20000; ++i) turns += (i ? ",{\"text\":\"" : "{\"text\":\"") + std::string(200, 'x') + "\"}";
  turns += "]";
  // While the two files are locked, both saves stay inside their handlers.
  std::unique_lock lock_a(util::path_mutex(settings::session_history_path(dir.path(), "a")));
  // Both locks are declared after commands, so a failed ASSERT that leaves the test early releases
  // them before the driver and its blocked saves are torn down.
  std::unique_lock lock_b(util::path_mutex(settings::session_history_path(dir.path(), "b")));
  const Call save_a = commands.start("session_history_save", Json{{"sessionId", "a"}, {"turnsJson", turns}});
  const Call save_b = commands.start("session_history_save", Json{{"sessionId", "b"}, {"turnsJson", turns}});
  // Another async row, whatever it answers, is answered meanwhile.
  const Call other = commands.start("stop_mic");
  // The time limit turns starved workers into a failed test instead of a hanging one.
  ASSERT_EQ(other.future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_NE(other.wait().thread, std::this_thread::get_id());
  EXPECT_FALSE(save_a.answered());
  EXPECT_FALSE(save_b.answered());
  // Both files must be unlocked before the waits below, since neither save can finish while the
  // test holds its mutex.
  lock_a.unlock();
  lock_b.unlock();
  EXPECT_EQ(commands.wait(save_a).result, CommandResult(Json(nullptr)));
  EXPECT_EQ(commands.wait(save_b).result, CommandResult(Json(nullptr)));
  // The file holds the turns byte for byte as they were sent, not a re-serialised form.
  EXPECT_EQ(kavo::test::read_bytes(settings::session_history_path(dir.path(), "b")), turns);
}

TEST_F(Table, UnknownNamesAreNotHandledAndTheCallIsLeftToTheShell) {
  const Dispatcher d(on(never_run), idle_table());
  // Near misses of registered names: another case, added blanks, one byte too few or too many, a
  // changed last byte. The lookup has to compare the whole name, since a match on a prefix or on
  // length alone would accept some of them.
  const std::vector<std::string> names = {
      "diag_logs", "Diag_log", " diag_log", "diag_lo", "diag_log ", "",
      "local_config_set_budget_caps_enabledX",  // 37 bytes
      "local_config_set_budget_caps_enablex",   // 36 bytes, last byte differs
      "clamp_overlay_position_to_screenz",      // 33 bytes
  };
  for (const auto& name : names) {
    Call c(name, obj(R"({"line": "x"})"));
    // False means that the call was not taken, and no error may be sent either, because the shell
    // is the one to answer it.
    EXPECT_FALSE(d.dispatch(app, c.call)) << name;
    EXPECT_FALSE(c.answered()) << name;
    // Untouched, so the shell can still answer it.
    EXPECT_EQ(c.call.name, name);
    EXPECT_EQ(std::get<Json>(c.call.body), obj(R"({"line": "x"})"));
    // The reply callback must still be in place; had it been moved out, nobody could answer the
    // call any more.
    ASSERT_TRUE(c.call.reply) << name;
  }
  EXPECT_EQ(std::string("local_config_set_budget_caps_enabledX").size(), 37u);
}

TEST_F(Table, DiagLogTakesALineAndAnswersNull) {
  const Dispatcher d(on(never_run), idle_table());
  struct Case {
    // Holds either a JSON value or raw bytes, so the last case can send a body without keys.
    platform::shell::CommandBody body;
    CommandResult expected;
  };
  const std::vector<Case> cases = {
      {obj(R"({"line": "[ui] hello"})"), Json(nullptr)},
      {obj(R"({"line": "x", "requestId": 4})"), Json(nullptr)},
      {obj(R"({})"),
       std::unexpected(std::string("invalid args `line` for command `diag_log`: command diag_log missing required key line"))},
      {obj(R"({"line": 5})"),
       std::unexpected(
           std::string("invalid args `line` for command `diag_log`: invalid type: integer `5`, expected a string"))},
      {std::vector<std::uint8_t>{'x'},
       std::unexpected(std::string("command diag_log expected a value for key line but the IPC call used a bytes payload"))},
  };
  // Set up before the first dispatch, because neither an accepted line nor a refused call may
  // write anything to stderr.
  test::StderrCapture err;
  for (const auto& c : cases) {
    Call call("diag_log", c.body);
    ASSERT_TRUE(d.dispatch(app, call.call));
    // Nothing runs the Dispatcher's context, so the answer waited for here has to be given inline.
    EXPECT_EQ(call.wait().result, c.expected);
  }
  EXPECT_TRUE(err.lines().empty());
}

TEST_F(Table, CancelFlagCommandsStoreTheFlagOrAnswerTheStateError) {
  const Dispatcher d(on(never_run), idle_table());
  // Runs while nothing is managed yet, so both commands must name their state field in the error.
  for (std::string name : {"cancel_local_stt", "reset_local_stt_cancel"}) {
    Call c(name, Json::object());
    ASSERT_TRUE(d.dispatch(app, c.call));
    EXPECT_EQ(c.wait().result.error(), "state not managed for field `cancelState` on command `" + name +
                                           "`. You must call manage() for this state before using this command");
  }
  auto flag = std::make_shared<voice_pipeline::LocalSttCancelFlag>();
  // The Dispatcher was built before this line, so the commands have to look the state up on each
  // call and not when the table is made.
  app.states().manage(flag);
  Call cancel("cancel_local_stt", Json::object());
  ASSERT_TRUE(d.dispatch(app, cancel.call));
  EXPECT_EQ(cancel.wait().result, CommandResult(Json(nullptr)));
  // The test shares the flag with the app, so it sees what the command stored and not just what it
  // answered.
  EXPECT_TRUE(flag->cancelled.load());
  // Reset follows cancel, so the flag is known to be true before it is cleared.
  Call reset("reset_local_stt_cancel", Json::object());
  ASSERT_TRUE(d.dispatch(app, reset.call));
  EXPECT_EQ(reset.wait().result, CommandResult(Json(nullptr)));
  EXPECT_FALSE(flag->cancelled.load());
}

TEST_F(Table, WiredRowsReadTheirArgumentsByTheirKeysAndTypes) {
  CommandDriver commands(app, fakes);
  struct Case {
    std::string name;
    std::string body;
    std::string key;     // the argument the answer names
    std::string detail;  // empty: the missing-key detail
  };
  // For a command with two arguments, each case supplies the other one, so both keys are shown to
  // be read: session_history_save without sessionId names sessionId, and without turnsJson it
  // names turnsJson. Cases with a detail of their own send a value of the wrong type, which also
  // pins the type each key is read as.
  const std::vector<Case> cases = {
      {"diag_log", R"({})", "line", ""},
      {"launch_game", R"({})", "target", ""},
      {"stt_set_mode", R"({})", "mode", ""},
      {"stt_set_language", R"({})", "language", ""},
      {"stt_set_language", R"({"language": null})", "language", "invalid type: null, expected a string"},
      {"session_history_get", R"({})", "sessionId", ""},
      {"session_history_save", R"({"turnsJson": "[]"})", "sessionId", ""},
      {"session_history_save", R"({"sessionId": "s"})", "turnsJson", ""},
      {"local_config_set_budget_cap", R"({"value": 1})", "key", ""},
      {"local_config_set_budget_cap", R"({"key": "max_tts_chars_per_turn"})", "value", ""},
      {"local_config_set_budget_cap", R"({"key": "k", "value": "1"})", "value",
       "invalid type: string \"1\", expected f64"},
      {"remove_game_executable_binding", R"({})", "gameId", ""},
      {"local_config_set_auto_escalation", R"({})", "enabled", ""},
      {"local_config_set_auto_escalation", R"({"enabled": 1})", "enabled",
       "invalid type: integer `1`, expected a boolean"},
      {"local_config_set_budget_caps_enabled", R"({})", "enabled", ""},
  };
  for (const auto& c : cases) {
    // For launch_game with {}, this gives "command launch_game missing required key target".
    const auto detail = c.detail.empty() ? "command " + c.name + " missing required key " + c.key : c.detail;
    EXPECT_EQ(fail_text(commands.call(c.name, obj(c.body)).result),
              "invalid args `" + c.key + "` for command `" + c.name + "`: " + detail)
        << c.name << " " << c.body;
  }
}

TEST_F(Table, LaunchGameAnswersOffTheCallingThreadOnceTheOpenerIsDone) {
  // The open blocks until the test releases it (at most 10 s, so an inline launch fails
  // the test rather than hanging it).
  auto release = std::make_shared<std::promise<void>>();
  std::shared_future<void> released = release->get_future().share();
  auto opening = std::make_shared<std::promise<std::thread::id>>();
  auto open_thread = opening->get_future();
  fakes.launcher.set_on_call([released, opening] {
    // Reports the opener's thread to the test. A promise can be set only once, so a second open
    // would throw here.
    opening->set_value(std::this_thread::get_id());
    released.wait_for(std::chrono::seconds(10));
  });
  CommandDriver commands(app, fakes);
  // The row counts as sync, so the late answer checked below has to come from a deferred one.
  ASSERT_EQ(commands.dispatcher().find("launch_game")->mode, Mode::Sync);

  // Taken before the call starts, which makes it a lower bound for started_at.
  const auto before = util::now_unix_ms();
  const Call c = commands.start("launch_game", obj(R"({"target": {"kind": "steam_uri", "app_id": 570}})"));
  EXPECT_FALSE(c.answered()) << "dispatch waited for the opener";
  // Once this is ready, the opener is known to be running and blocked, so the second "not
  // answered" check below tests the wait for the opener and not a call that has yet to begin.
  ASSERT_EQ(open_thread.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_NE(open_thread.get(), std::this_thread::get_id());
  EXPECT_FALSE(c.answered());
  release->set_value();

  const auto a = commands.wait(c);
  ASSERT_TRUE(a.result) << a.result.error();
  EXPECT_EQ(a.result->at("kind"), "steam_uri");
  EXPECT_TRUE(a.result->at("pid").is_null());
  EXPECT_GE(a.result->at("started_at").get<std::uint64_t>(), before);
  // Three members leave no room for a field beyond kind, pid and started_at.
  EXPECT_EQ(a.result->size(), 3u);
  EXPECT_NE(a.thread, std::this_thread::get_id());
  EXPECT_EQ(*c.replies, 1);
  // app_id 570 becomes the last part of the URI, and the opener was called with it exactly once.
  EXPECT_EQ(fakes.launcher.opened(), std::vector<std::string>{"steam://rungameid/570"});
}

TEST_F(Table, LaunchGameAnswersTheOpenersRefusal) {
  // Set before the driver starts any call, so the first open already meets the refusal.
  fakes.launcher.set_open_result(std::unexpected(std::string("exit status 4")));
  CommandDriver commands(app, fakes);
  const Call c = commands.start("launch_game", obj(R"({"target": {"kind": "url", "url": "steam://run/10"}})"));
  const auto a = commands.wait(c);
  // The opener's own text is kept at the end, behind the two fixed error codes.
  EXPECT_EQ(fail_text(a.result), "spawn_failed:shellexecute_failed:exit status 4");
  EXPECT_EQ(*c.replies, 1);
}

TEST_F(Table, WiredRowsReachTheirHandlers) {
  CommandDriver commands(app, fakes);
  const Call mode = commands.start("stt_get_mode");
  // Refused while its argument is read, so it cannot change the mode that stt_get_mode reports,
  // whichever of the two runs first.
  const Call bad_mode = commands.start("stt_set_mode", obj(R"({"mode": "loud"})"));
  const Call launch = commands.start("launch_game");
  const Call remove = commands.start("remove_game_executable_binding", obj(R"({"gameId": 7})"));
  const auto m = commands.wait(mode);
  ASSERT_TRUE(m.result) << fail_text(m.result);
  // No mode has been stored in this test's fresh folder, so "cloud" is what the command answers by
  // default.
  EXPECT_EQ(m.result->at("mode"), "cloud");
  EXPECT_EQ(commands.wait(bad_mode).result.error(),
            "invalid args `mode` for command `stt_set_mode`: unknown variant `loud`, expected `local` or `cloud`");
  EXPECT_EQ(commands.wait(launch).result.error(),
            "invalid args `target` for command `launch_game`: command launch_game missing required key target");
  EXPECT_EQ(commands.wait(remove).result.error(),
            "invalid args `gameId` for command `remove_game_executable_binding`: invalid type: integer `7`, "
            "expected a string");
  // The refused launch must not have started a process before its argument was checked.
  EXPECT_TRUE(fakes.launcher.spawns().empty());
}

}  // namespace
}  // namespace kavo::app
