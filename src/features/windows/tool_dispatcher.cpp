#include "features/windows/tool_dispatcher.hpp"

#include <chrono>
#include <optional>
#include <utility>

#include "util/diag.hpp"
#include "util/json.hpp"

namespace kavo::windows {

namespace {

// `text` with its control characters as \n, \r, \t or \xNN.
std::string one_line(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c != 0x7F) {
      out.push_back(ch);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      out += "\\x";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

}  // namespace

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
  const auto latency =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  if (error) {
    util::diag("[tool_dispatch] err action=" + one_line(action) + " error=" + one_line(*error) +
               " latency_ms=" + std::to_string(latency));
  } else {
    util::diag("[tool_dispatch] ok action=" + one_line(action) + " latency_ms=" + std::to_string(latency));
  }
  co_return !error;
}

runtime::Task<platform::shell::CommandResult> dispatch_tool_command(platform::shell::App&, std::string action,
                                                                    util::Json params,
                                                                    std::shared_ptr<WindowsActionProvider> provider) {
  const bool ok = co_await dispatch_tool(*provider, std::move(action), std::move(params));
  co_return util::Json(ok);
}

}  // namespace kavo::windows
