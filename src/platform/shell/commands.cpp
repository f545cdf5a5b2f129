/*
 * Builds rows that answer every call with an error.
 */
#include "platform/shell/commands.hpp"

namespace kavo::platform::shell {

CommandRow not_implemented(std::string_view name, Mode mode) {
  // The lambda keeps only a view, so the name's text must outlive the row.
  auto answer = [name](App&) -> CommandResult { return std::unexpected("not implemented: " + std::string(name)); };
  return mode == Mode::Sync ? sync_command(name, answer) : async_command(name, answer);
}

}  // namespace kavo::platform::shell
