#include "app/dispatcher.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>

namespace kavo::app {

namespace {

namespace asio = boost::asio;
using platform::shell::CallInput;
using platform::shell::CommandBody;
using platform::shell::CommandResult;
using platform::shell::Deferred;
using platform::shell::Reply;
using platform::shell::SyncAnswer;

CommandResult failed(const std::exception& e) { return std::unexpected(std::string(e.what())); }

runtime::Task<void> answer_async(AsyncHandler handler, App* app, std::string name, CommandBody body, Reply reply) {
  CommandResult result;
  try {
    result = co_await handler(*app, std::move(name), std::move(body));
  } catch (const std::exception& e) {
    result = failed(e);
  }
  if (reply) reply(std::move(result));
}

SyncAnswer answer_sync(const CommandRow& row, App& app, std::string_view name, const CommandBody& body) {
  try {
    return row.sync(CallInput{name, body, app});
  } catch (const std::exception& e) {
    return failed(e);
  }
}

CommandResult finish(const Deferred& deferred) {
  if (!deferred.work) return std::unexpected(std::string("deferred answer without work"));
  try {
    return deferred.work();
  } catch (const std::exception& e) {
    return failed(e);
  }
}

// The answer now, with a deferred one's work run on the spot (already off the UI thread).
CommandResult finish(SyncAnswer answer) {
  if (const auto* later = std::get_if<Deferred>(&answer)) return finish(*later);
  return std::get<CommandResult>(std::move(answer));
}

}  // namespace

// The calls of ordered rows not answered yet, oldest first; one task runs them while
// any are queued.
struct Dispatcher::OrderedCalls {
  struct Queued {
    AsyncHandler handler;
    App* app;
    std::string name;
    CommandBody body;
    Reply reply;
  };
  std::mutex mutex;
  std::deque<Queued> queued;
  bool running = false;  // a task is draining `queued`
};

namespace {

runtime::Task<void> run_in_order(std::shared_ptr<Dispatcher::OrderedCalls> calls) {
  for (;;) {
    std::optional<Dispatcher::OrderedCalls::Queued> next;
    {
      std::lock_guard lock(calls->mutex);
      if (calls->queued.empty()) {
        calls->running = false;
        co_return;
      }
      next.emplace(std::move(calls->queued.front()));
      calls->queued.pop_front();
    }
    co_await answer_async(std::move(next->handler), next->app, std::move(next->name), std::move(next->body),
                          std::move(next->reply));
  }
}

}  // namespace

Dispatcher::Dispatcher(runtime::Runtime& runtime, std::vector<CommandRow> table)
    : Dispatcher(Executors{[&runtime] { return runtime.executor(); }, runtime.blocking_executor()}, std::move(table)) {}

Dispatcher::Dispatcher(Executors executors, std::vector<CommandRow> table)
    : executors_(std::move(executors)), ordered_(std::make_shared<OrderedCalls>()), rows_(std::move(table)) {
  for (const auto& row : rows_) {
    if (row.name.size() < kMinCommandName || row.name.size() > kMaxCommandName) continue;
    by_length_[row.name.size()].push_back(&row);
  }
}

const CommandRow* Dispatcher::find(std::string_view name) const {
  if (name.size() < kMinCommandName || name.size() > kMaxCommandName) return nullptr;
  for (const CommandRow* row : by_length_[name.size()])
    if (row->name == name) return row;
  return nullptr;
}

bool Dispatcher::dispatch(App& app, CommandCall& call) const {
  const CommandRow* row = find(call.name);
  if (row == nullptr) return false;
  switch (row->mode) {
    case Mode::Sync: {
      SyncAnswer answer = answer_sync(*row, app, call.name, call.body);
      if (auto* later = std::get_if<Deferred>(&answer)) {
        asio::post(executors_.blocking, [deferred = std::move(*later), reply = std::move(call.reply)] {
          CommandResult result = finish(deferred);
          if (reply) reply(std::move(result));
        });
        return true;
      }
      if (call.reply) call.reply(std::get<CommandResult>(std::move(answer)));
      return true;
    }
    case Mode::AsyncBlocking:
      asio::post(executors_.blocking, [row, app = &app, name = std::move(call.name), body = std::move(call.body),
                                       reply = std::move(call.reply)] {
        CommandResult result = finish(answer_sync(*row, *app, name, body));
        if (reply) reply(std::move(result));
      });
      return true;
    case Mode::Async:
      break;
  }
  if (row->ordered) {
    {
      std::lock_guard lock(ordered_->mutex);
      ordered_->queued.push_back(
          {row->async, &app, std::move(call.name), std::move(call.body), std::move(call.reply)});
      if (std::exchange(ordered_->running, true)) return true;
    }
    asio::co_spawn(executors_.tasks(), run_in_order(ordered_), asio::detached);
    return true;
  }
  asio::co_spawn(executors_.tasks(),
                 answer_async(row->async, &app, std::move(call.name), std::move(call.body), std::move(call.reply)),
                 asio::detached);
  return true;
}

}  // namespace kavo::app
