#include "features/voice_pipeline/pipeline_state.hpp"

#include <utility>

namespace kavo::voice_pipeline {

PipelineState::PipelineState(platform::shell::App& app_handle,
                             std::shared_ptr<ws_client::WsCredentialStore> store, ws_client::WsTimings ws_timings)
    : app(app_handle), credentials(std::move(store)), ws_slot(ws_timings) {}

runtime::Task<std::expected<ws_client::WsClient, ws_client::WsClientError>> ws_ensure_connected(
    std::shared_ptr<PipelineState> state) {
  std::shared_ptr<ws_client::WsConnectionSlot> slot(state, &state->ws_slot);
  return ws_client::ws_ensure_connected(state->app, state->credentials, std::move(slot));
}

}  // namespace kavo::voice_pipeline
