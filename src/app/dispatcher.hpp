// The single entry for command calls from the web UI: finds the command by its
// exact name and runs it inline (sync) or as one new runtime task (async). A sync
// handler that answers Deferred has its work finished on the blocking pool. Calls of
// ordered rows run one after another in the order they were dispatched.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_table.hpp"
#include "platform/shell/command_call.hpp"
#include "runtime/runtime.hpp"

namespace kavo::app {

using platform::shell::CommandCall;

// Where each async command's task runs; called once per call.
using ExecutorSource = std::function<runtime::Executor()>;

struct Executors {
  ExecutorSource tasks;       // async rows
  runtime::Executor blocking; // async rows with blocking handlers, deferred sync answers
};

class Dispatcher {
public:
  // Each async command gets a new strand of `runtime`, so calls run side by side (but
  // the ordered ones); blocking handlers run on its blocking pool. The table is fixed
  // from here on.
  Dispatcher(runtime::Runtime& runtime, std::vector<CommandRow> table);
  Dispatcher(Executors executors, std::vector<CommandRow> table);
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // False when the name is not a command: the call is left untouched and the shell
  // answers "Command {name} not found". Otherwise the call's reply gets exactly one
  // answer: before this returns (sync) or later from a runtime thread (async, and a
  // sync handler's Deferred answer from the blocking pool). Thread-safe.
  bool dispatch(App& app, CommandCall& call) const;

  // The row of exactly `name` (byte-equal), or nullptr.
  const CommandRow* find(std::string_view name) const;

  struct OrderedCalls;

private:
  Executors executors_;
  std::shared_ptr<OrderedCalls> ordered_;
  std::vector<CommandRow> rows_;
  std::array<std::vector<const CommandRow*>, kMaxCommandName + 1> by_length_;
};

}  // namespace kavo::app
