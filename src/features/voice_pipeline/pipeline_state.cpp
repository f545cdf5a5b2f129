/*
 * Sets up the shared record, words its errors and connects its backend client. The record keeps a
 * reference to the app, which must therefore outlive it.
 */
#include "features/voice_pipeline/pipeline_state.hpp"

#include <utility>

namespace kavo::voice_pipeline {

PipelineState::PipelineState(platform::shell::App& app_handle,
                             std::shared_ptr<ws_client::WsCredentialStore> store, ws_client::WsTimings ws_timings,
                             PipelineAudio audio)
    : app(app_handle),
      mic_capture(std::move(audio.holder)),
      host(std::move(audio.host)),
      blocking(std::move(audio.blocking)),
      credentials(std::move(store)),
      ws_slot(ws_timings) {}

std::string PipelineError::display() const {
  struct Visit {
    std::string operator()(const audio::AudioDeviceError& e) const { return "audio error: " + e.display(); }
    std::string operator()(const ws_client::WsClientError& e) const { return "ws error: " + e.text(); }
    std::string operator()(const AlreadyRunning&) const { return "pipeline already running"; }
    std::string operator()(const WsConnect& e) const { return "ws connect failed: " + e.text; }
  };
  // The visitor needs an overload for each alternative; adding one to the variant without it fails
  // to compile.
  return std::visit(Visit{}, error);
}

runtime::Task<std::expected<ws_client::WsClient, ws_client::WsClientError>> ws_ensure_connected(
    std::shared_ptr<PipelineState> state) {
  // Points at the slot but shares ownership of the whole record, so the state stays alive for as
  // long as the connection code holds the slot.
  std::shared_ptr<ws_client::WsConnectionSlot> slot(state, &state->ws_slot);
  return ws_client::ws_ensure_connected(state->app, state->credentials, std::move(slot));
}

}  // namespace kavo::voice_pipeline
