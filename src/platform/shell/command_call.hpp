// A command call from a page, as the shell hands it to the dispatcher, and its answer.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "util/json.hpp"

namespace kavo::platform::shell {

using util::Json;

using CommandBody = std::variant<Json, std::vector<std::uint8_t>>;
using CommandResult = std::expected<Json, std::string>;
// Takes exactly one answer; callable from any thread (the shell marshals it to the page).
using Reply = std::function<void(CommandResult)>;

// The answer of a sync handler whose rest would block the UI thread: the dispatcher runs
// `work` on the runtime's blocking pool and answers the call with its result.
struct Deferred {
  std::function<CommandResult()> work;
};

// What a sync handler answers: the result now, or work that answers later.
using SyncAnswer = std::variant<CommandResult, Deferred>;

struct CommandCall {
  std::string name;
  CommandBody body = Json::object();
  std::string window_label;
  Reply reply;
};

}  // namespace kavo::platform::shell
