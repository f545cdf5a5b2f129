#include "app/setup_hook.hpp"

#include <unistd.h>

#include <system_error>

#include "app/deep_links.hpp"
#include "features/audio/mic_test.hpp"
#include "features/audio/pre_roll.hpp"
#include "features/speech_models/whisper_state.hpp"
#include "features/voice_pipeline/local_stt_cancel.hpp"
#include "features/voice_pipeline/partial_transcripts.hpp"
#include "features/windows/action_provider.hpp"
#include "features/windows/overlay_cursor_poll.hpp"
#include "features/windows/overlay_drag_end.hpp"
#include "features/windows/overlay_state.hpp"
#include "features/voice_pipeline/pipeline_state.hpp"
#include "features/ws_client/ws_credential_store.hpp"
#include "app/startup.hpp"
#include "features/app_config/app_config.hpp"
#include "util/diag.hpp"
#include "util/json.hpp"

namespace kavo::app {

namespace {

void set_window_icons(App& app, const platform::shell::Icon& icon) {
  for (std::string_view label : {"main", "popup"}) {
    auto window = app.window(label);
    if (!window) continue;
    if (auto st = window->set_icon(icon); !st)
      util::diag("[icon] set_icon failed for '" + std::string(label) + "': " + st.error());
  }
}

void connect_deep_links(App& app) {
  app.listen(kNewUrlEvent, [&app](const util::Json& payload) { forward_deep_links(app, payload); });
  (void)app.register_deep_link_scheme(kDeepLinkScheme);
}

// Rows 1 to 8 of the managed state, in order. Each component registers here, at its row,
// when it lands: WsCredentialStore, then (after new_capture_holder) PipelineState,
// MicTestState, WhisperState, PartialTranscriptState, LocalSttCancelFlag,
// WindowsActionProvider, OverlayState.
void register_components(App& app, const SetupDeps& deps) {
  auto credentials = std::make_shared<ws_client::WsCredentialStore>();
  app.states().manage(credentials);                                                      // row 1
  auto mic_capture = audio::new_capture_holder();
  app.states().manage(std::make_shared<voice_pipeline::PipelineState>(
      app, credentials, ws_client::WsTimings{},
      voice_pipeline::PipelineAudio{deps.audio, std::move(mic_capture), deps.blocking}));  // row 2
  app.states().manage(std::make_shared<audio::MicTestState>(deps.audio, deps.blocking));  // row 3
  app.states().manage(std::make_shared<speech_models::WhisperState>());                   // row 4
  app.states().manage(std::make_shared<voice_pipeline::PartialTranscriptState>());        // row 5
  app.states().manage(std::make_shared<voice_pipeline::LocalSttCancelFlag>());  // row 6
  app.states().manage(std::make_shared<windows::WindowsActionProvider>(
      app, windows::ActionDevices{deps.mixer, deps.keys}));  // row 7
  app.states().manage(std::make_shared<windows::OverlayState>());  // row 8
}

// Rows 9 and 10: the runtime only when the start succeeded, the map whatever it answered.
void start_hotkeys(App& app, const SetupDeps& deps) {
  auto handlers = std::make_shared<HotkeyHandlerMap>();
  auto started = deps.start_hotkeys ? deps.start_hotkeys(app, handlers)
                                    : std::unexpected(std::string("no hotkey starter"));
  if (started) {
    util::diag("[hotkey] all shortcuts registered (defaults)");
    app.states().manage(std::move(*started));
  } else {
    util::diag("[hotkey] registration failed: " + started.error() + ". Fallback: use DevControls.");
  }
  app.states().manage(std::move(handlers));
}

}  // namespace

SetupDeps default_setup_deps(runtime::Executor executor, runtime::Executor blocking,
                             std::shared_ptr<platform::input::InputHook> input_hook, DesktopShortcuts desktop) {
  SetupDeps deps;
  deps.executor = std::move(executor);
  deps.blocking = std::move(blocking);
  deps.icon = app_config::app_icon();
  deps.start_hotkeys = [bridge = deps.executor, input_hook, desktop](App& app,
                                                                    std::shared_ptr<HotkeyHandlerMap> handlers)
      -> std::expected<std::shared_ptr<HotkeyRuntime>, std::string> {
    if (!input_hook) return std::unexpected(std::string("no input hook"));
    hotkeys::HotkeyDeps hotkey_deps;
    hotkey_deps.executor = bridge;
    hotkey_deps.hook = input_hook;
    hotkey_deps.shortcuts = desktop.shortcuts;
    hotkey_deps.wayland_session = desktop.wayland_session;
    // A held hotkey makes the pre-roll's stream live before the press's tap takes it.
    if (auto pipeline = app.states().get<voice_pipeline::PipelineState>())
      hotkey_deps.on_held = [ring = pipeline->pre_roll_ring](bool held) { audio::set_pre_roll_held(*ring, held); };
    auto started = hotkeys::start_hotkey_bridge(app, handlers, hotkeys::HotkeyBindings{}, hotkey_deps);
    if (!started) return std::unexpected(started.error().text());
    return std::move(*started);
  };
  deps.start_overlay_poller = [poller = deps.executor](App& app) { windows::start_overlay_cursor_poll(app, poller); };
  deps.install_overlay_drag_end = [](App& app) { windows::install_overlay_drag_end(app); };
  return deps;
}

Status run_setup(App& app, const SetupDeps& deps) {
  // Corner, border and transition styling (DWM window attributes) has no X11 counterpart.
  set_window_icons(app, deps.icon);
  connect_deep_links(app);
  register_components(app, deps);
  if (deps.start_overlay_poller) deps.start_overlay_poller(app);
  if (deps.install_overlay_drag_end) deps.install_overlay_drag_end(app);
  start_hotkeys(app, deps);
  remove_partial_downloads(app_data_dir(app) / "models");
  return {};
}

std::optional<std::string_view> file_extension(std::string_view name) {
  if (name == "..") return std::nullopt;
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

void remove_partial_downloads(const std::filesystem::path& models_dir) {
  std::error_code ec;
  std::filesystem::directory_iterator it(models_dir, ec);
  if (ec) return;
  for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return;
    const auto& path = it->path();
    const auto name = path.filename().string();
    if (file_extension(name) == std::optional<std::string_view>("partial")) (void)::unlink(path.c_str());
  }
}

}  // namespace kavo::app
