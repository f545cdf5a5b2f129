// Command rows: a command's name, how it runs, its parameters and its handler.
// Each feature answers its rows (`<feature>_commands()`); the app concatenates them
// into the dispatcher's table.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "platform/shell/command_args.hpp"

namespace kavo::platform::shell {

// Sync: runs inside the dispatch call on the calling (UI) thread; a handler that would
// block there answers Deferred and the rest runs on the blocking pool.
// Async: one new task on the runtime per call.
// AsyncBlocking: an async command whose plain handler runs on the runtime's blocking
// pool (file work), so it never holds a runtime worker.
enum class Mode { Sync, Async, AsyncBlocking };

// What the page sees: sync commands run at once (their answer may still come later),
// the others later.
inline bool is_async(Mode mode) { return mode != Mode::Sync; }

using SyncHandler = std::function<SyncAnswer(const CallInput&)>;
using AsyncHandler = std::function<runtime::Task<CommandResult>(App&, std::string command, CommandBody body)>;

struct CommandRow {
  std::string_view name;
  Mode mode = Mode::Sync;
  SyncHandler sync;    // Mode::Sync and Mode::AsyncBlocking
  AsyncHandler async;  // Mode::Async
  // Mode::Async only: the calls of every ordered row run one at a time, each to its
  // answer, in the order they were dispatched (a page may send them without waiting).
  bool ordered = false;
};

// A row whose handler `fn(app, values...)` gets the parameters `params` read in order.
// `fn` answers a CommandResult or expected<void, std::string> (null); a sync `fn` may
// also answer Deferred or a SyncAnswer, an async `fn` a task answering either of the first two.
template <class Fn, class... P>
CommandRow sync_command(std::string_view name, Fn fn, P... params) {
  return {name, Mode::Sync,
          [fn = std::move(fn), ps = std::tuple<P...>(std::move(params)...)](const CallInput& in) {
            return invoke_sync(fn, ps, in);
          },
          {}};
}

template <class Fn, class... P>
CommandRow async_command(std::string_view name, Fn fn, P... params) {
  return {name, Mode::Async, {},
          [fn = std::move(fn), ps = std::tuple<P...>(std::move(params)...)](App& app, std::string command,
                                                                            CommandBody body) {
            return invoke_async(fn, ps, app, std::move(command), std::move(body));
          }};
}

// An async row whose plain (blocking) handler runs on the blocking pool.
template <class Fn, class... P>
CommandRow async_blocking_command(std::string_view name, Fn fn, P... params) {
  CommandRow row = sync_command(name, std::move(fn), std::move(params)...);
  row.mode = Mode::AsyncBlocking;
  return row;
}

// The same row, its calls run in dispatch order with those of the other ordered rows.
inline CommandRow in_call_order(CommandRow row) {
  row.ordered = true;
  return row;
}

// A row whose handler is not built yet: answers "not implemented: {name}".
CommandRow not_implemented(std::string_view name, Mode mode);

}  // namespace kavo::platform::shell
