/*
 * Looks up command arguments by key and words the errors that the parameter readers answer with.
 * Arg, OptArg and StateParam call these functions while read_params walks a handler's parameters.
 */
#include "platform/shell/command_args.hpp"
#include "util/json.hpp"

#include <variant>

namespace kavo::platform::shell {

std::string missing_key_error(std::string_view command, std::string_view key) {
  return invalid_arg_error(command, key,
                           "command " + std::string(command) + " missing required key " + std::string(key));
}

std::string invalid_arg_error(std::string_view command, std::string_view key, std::string_view detail) {
  std::string out = "invalid args `";
  out.append(key).append("` for command `").append(command).append("`: ").append(detail);
  return out;
}

std::string bytes_body_error(std::string_view command, std::string_view key) {
  std::string out = "command ";
  out.append(command).append(" expected a value for key ").append(key).append(
      " but the IPC call used a bytes payload");
  return out;
}

std::string state_missing_error(std::string_view command, std::string_view key) {
  std::string out = "state not managed for field `";
  out.append(key).append("` on command `").append(command).append(
      "`. You must call manage() for this state before using this command");
  return out;
}

// There are three outcomes: an error for a bytes body, nullptr for an absent key, or a pointer
// into in.body that is valid only while that body lives. A key holding JSON null gives a non-null
// pointer, so Arg hands it to its reader while OptArg treats it as no value.
std::expected<const Json*, std::string> find_arg(const CallInput& in, std::string_view key) {
  const auto* object = std::get_if<Json>(&in.body);
  if (object == nullptr) return std::unexpected(bytes_body_error(in.command, key));
  if (!object->is_object()) return nullptr;
  auto it = object->find(key);
  if (it == object->end()) return nullptr;
  return &*it;
}

}  // namespace kavo::platform::shell
