// The backend connection's commands: set_ws_url, enter_authenticated_ws_mode,
// clear_ws_session and send_ws_control, all async.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "features/ws_client/ws_client.hpp"
#include "features/ws_client/ws_credential_store.hpp"
#include "platform/shell/command_args.hpp"
#include "platform/shell/commands.hpp"
#include "runtime/runtime.hpp"

namespace kavo::ws_client {

using platform::shell::CommandResult;

// The URL begins with exactly "ws://" or "wss://" (case-sensitive; nothing after is looked at).
bool has_ws_scheme(std::string_view url);

// Stores the credentials (or answers "invalid ws url scheme" and changes nothing), then
// waits until no connection set-up holds the slot. A live session keeps its old URL.
runtime::Task<CommandResult> set_ws_url(std::string url, std::string session_id, std::uint64_t expires_at_ms,
                                        std::shared_ptr<WsCredentialStore> creds,
                                        std::shared_ptr<WsConnectionSlot> slot);

// Sets the sticky authenticated flag, then waits for the slot as set_ws_url does.
runtime::Task<CommandResult> enter_authenticated_ws_mode(std::shared_ptr<WsCredentialStore> creds,
                                                         std::shared_ptr<WsConnectionSlot> slot);

// Empties the store (waking every waiter), then under the slot lock takes the client out
// and closes it: the frames queued before go out, then a Close. Always null.
runtime::Task<CommandResult> clear_ws_session(std::shared_ptr<WsCredentialStore> creds,
                                              std::shared_ptr<WsConnectionSlot> slot);

// Queues `json` unchanged as one text frame (ws_send_text); null, or the pipeline's error text.
runtime::Task<CommandResult> send_ws_control(platform::shell::App& app, std::string json,
                                             std::shared_ptr<WsCredentialStore> store,
                                             std::shared_ptr<WsConnectionSlot> slot);

// The slot inside the pipeline's record, keeping the record alive.
template <class Pipeline>
std::shared_ptr<WsConnectionSlot> ws_slot_of(const std::shared_ptr<Pipeline>& pipeline) {
  return std::shared_ptr<WsConnectionSlot>(pipeline, &pipeline->ws_slot);
}

// The rows over the managed record that holds the connection slot (`ws_slot`) and the
// credential store (`credentials`): the voice pipeline's PipelineState.
template <class Pipeline>
std::vector<platform::shell::CommandRow> ws_client_commands() {
  using namespace platform::shell;
  std::vector<CommandRow> rows;
  rows.push_back(async_command(
      "set_ws_url",
      [](App&, std::string url, std::string session_id, std::uint64_t expires_at_ms,
         std::shared_ptr<WsCredentialStore> creds, std::shared_ptr<Pipeline> pipeline) {
        return set_ws_url(std::move(url), std::move(session_id), expires_at_ms, std::move(creds),
                          ws_slot_of(pipeline));
      },
      text("url"), text("sessionId"), u64("expiresAtMs"), state<WsCredentialStore>("creds"),
      state<Pipeline>("pipeline")));
  rows.push_back(async_command(
      "clear_ws_session",
      [](App&, std::shared_ptr<WsCredentialStore> creds, std::shared_ptr<Pipeline> pipeline) {
        return clear_ws_session(std::move(creds), ws_slot_of(pipeline));
      },
      state<WsCredentialStore>("creds"), state<Pipeline>("pipeline")));
  rows.push_back(async_command(
      "enter_authenticated_ws_mode",
      [](App&, std::shared_ptr<WsCredentialStore> creds, std::shared_ptr<Pipeline> pipeline) {
        return enter_authenticated_ws_mode(std::move(creds), ws_slot_of(pipeline));
      },
      state<WsCredentialStore>("creds"), state<Pipeline>("pipeline")));
  // In call order with the pre-roll copy and the microphone's start: a turn's frames and
  // its audio leave in the order the page asked for them.
  rows.push_back(in_call_order(async_command(
      "send_ws_control",
      [](App& app, std::string json, std::shared_ptr<Pipeline> pipeline) {
        return send_ws_control(app, std::move(json), pipeline->credentials, ws_slot_of(pipeline));
      },
      text("json"), state<Pipeline>("state"))));
  return rows;
}

}  // namespace kavo::ws_client
