/*
 * Wraps plain text in a JSON string and hands it to emit.
 */
#include "platform/shell/shell.hpp"

#include "util/json.hpp"

namespace kavo::platform::shell {

Status App::emit_str(std::string_view event, std::string_view text) { return emit(event, Json(std::string(text))); }

}  // namespace kavo::platform::shell
