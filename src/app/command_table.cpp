#include "app/command_table.hpp"

#include <iterator>
#include <string>
#include <string_view>

#include "features/audio/commands.hpp"
#include "features/games/commands.hpp"
#include "features/hotkeys/commands.hpp"
#include "features/windows/commands.hpp"
#include "features/settings/commands.hpp"
#include "features/speech_models/commands.hpp"
#include "features/speech_models/engine_commands.hpp"
#include "features/voice_pipeline/commands.hpp"
#include "features/voice_pipeline/pipeline_state.hpp"
#include "features/ws_client/commands.hpp"
#include "features/updater/commands.hpp"
#include "util/json.hpp"

namespace kavo::app {

namespace {

// The web UI's log line: accepted and dropped.
platform::shell::CommandResult diag_log(App&, std::string) { return util::Json(nullptr); }

void append(std::vector<CommandRow>& rows, std::vector<CommandRow> more) {
  rows.insert(rows.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

}  // namespace

std::vector<CommandRow> command_table(const CommandServices& services) {
  std::vector<CommandRow> rows;
  rows.reserve(66);
  rows.push_back(platform::shell::sync_command("diag_log", &diag_log, platform::shell::text("line")));
  append(rows, settings::settings_commands({services.blocking}));
  append(rows, games::games_commands({services.launcher, services.processes}));
  append(rows, voice_pipeline::voice_pipeline_commands({services.system_info}));
  append(rows, ws_client::ws_client_commands<voice_pipeline::PipelineState>());
  append(rows, hotkeys::hotkeys_commands());
  append(rows, audio::audio_commands({services.audio}));
  append(rows, windows::windows_commands({services.display, services.blocking}));
  speech_models::SpeechModelsServices speech{services.system_info};
  if (!services.model_download_base_url.empty()) speech.download_base_url = services.model_download_base_url;
  append(rows, speech_models::speech_models_commands(std::move(speech)));
  append(rows, speech_models::speech_engine_commands({services.blocking}));
  append(rows, updater::updater_commands(services.updater));
  return rows;
}

}  // namespace kavo::app
