// The fixed table of the commands the web UI may call: name, mode, parameters, handler.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "app/command_args.hpp"

namespace kavo::platform::process {
class ProcessLauncher;
}

namespace kavo::app {

// Sync: runs inside the dispatch call on the calling (UI) thread.
// Async: one new task on the runtime per call.
enum class Mode { Sync, Async };

using SyncHandler = std::function<CommandResult(const CallInput&)>;
using AsyncHandler = std::function<runtime::Task<CommandResult>(App&, std::string command, CommandBody body)>;

struct CommandRow {
  std::string_view name;
  Mode mode = Mode::Sync;
  SyncHandler sync;    // Mode::Sync
  AsyncHandler async;  // Mode::Async
};

// A row whose handler `fn(app, values...)` gets the parameters `params` read in order.
// `fn` answers a CommandResult or expected<void, std::string> (null); an async `fn`
// may also be a task answering either.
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

// A row whose handler is not built yet: answers "not implemented: {name}".
CommandRow not_implemented(std::string_view name, Mode mode);

// Process-wide services some handlers use; owned by run().
struct CommandServices {
  platform::process::ProcessLauncher* launcher = nullptr;
};

inline constexpr std::size_t kMinCommandName = 8;
inline constexpr std::size_t kMaxCommandName = 36;

// The 66 commands, grouped by name length (8 to 36 bytes).
std::vector<CommandRow> command_table(const CommandServices& services);

}  // namespace kavo::app
