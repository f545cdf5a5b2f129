// The capture pipeline's shared record (managed state under the keys `state` and
// `pipeline`). Each slot has a lock of its own; the record as a whole has none.
#pragma once

#include <expected>
#include <memory>

#include "features/ws_client/ws_client.hpp"
#include "platform/shell/shell.hpp"
#include "runtime/runtime.hpp"

namespace kavo::voice_pipeline {

struct PipelineState {
  PipelineState(platform::shell::App& app, std::shared_ptr<ws_client::WsCredentialStore> credentials,
                ws_client::WsTimings ws_timings = {});

  platform::shell::App& app;
  std::shared_ptr<ws_client::WsCredentialStore> credentials;  // the managed store
  ws_client::WsConnectionSlot ws_slot;                        // empty at start
};

// The pipeline's backend client, connecting first when the slot is empty.
runtime::Task<std::expected<ws_client::WsClient, ws_client::WsClientError>> ws_ensure_connected(
    std::shared_ptr<PipelineState> state);

}  // namespace kavo::voice_pipeline
