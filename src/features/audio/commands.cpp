#include "features/audio/commands.hpp"

#include "features/audio/device_listing.hpp"
#include "features/audio/mic_test.hpp"

namespace kavo::audio {

using namespace platform::shell;

std::vector<CommandRow> audio_commands(const AudioDeps& deps) {
  std::vector<CommandRow> rows;
  rows.push_back(sync_command("list_audio_devices",
                              [host = deps.host](App&) -> CommandResult { return list_audio_devices(host.get()); }));
  rows.push_back(sync_command("get_audio_devices",
                              [host = deps.host](App&) -> CommandResult { return get_audio_devices(host.get()); }));
  rows.push_back(async_command("start_local_mic_test", &start_local_mic_test, state<MicTestState>("state"),
                               opt(text("deviceId")), opt(text("strategy"))));
  rows.push_back(async_command("stop_local_mic_test", &stop_local_mic_test, state<MicTestState>("state")));
  return rows;
}

}  // namespace kavo::audio
