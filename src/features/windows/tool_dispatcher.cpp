/*
 * Carries one tool request from its name to a log line and a bool. A parse failure and a provider
 * failure fill the same optional text, which alone decides the line written and the result;
 * callers see only false, the reason stays in the log.
 */
#include "features/windows/tool_dispatcher.hpp"

#include <chrono>
#include <optional>
#include <utility>

#include "util/diag.hpp"
#include "util/json.hpp"

namespace kavo::windows {

runtime::Task<bool> dispatch_tool(const ActionProvider& provider, std::string action, util::Json params) {
  const auto start = std::chrono::steady_clock::now();
  std::optional<std::string> error;
  auto parsed = parse_tool_action(action, params);
  if (!parsed) {
    error = std::move(parsed.error());
  } else {
    ToolAction todo = std::move(*parsed);
    auto done = co_await provider.execute(std::move(todo));
    if (!done) error = "action '" + action + "' failed: " + done.error().text();
  }
  // Taken before logging, on a clock that never runs backwards, and cut to whole milliseconds: 1.9
  // ms is logged as 1.
  const auto latency =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  if (error) {
    util::diag("[tool_dispatch] err action=" + util::diag_value(action) + " error=" + util::diag_value(*error) +
               " latency_ms=" + std::to_string(latency));
  } else {
    util::diag("[tool_dispatch] ok action=" + util::diag_value(action) + " latency_ms=" + std::to_string(latency));
  }
  co_return !error;
}

runtime::Task<platform::shell::CommandResult> dispatch_tool_command(platform::shell::App&, std::string action,
                                                                    util::Json params,
                                                                    std::shared_ptr<WindowsActionProvider> provider) {
  // The shared pointer is a parameter of this coroutine, so it keeps the provider alive while the
  // inner task, which holds only a reference, is suspended.
  const bool ok = co_await dispatch_tool(*provider, std::move(action), std::move(params));
  co_return util::Json(ok);
}

}  // namespace kavo::windows
