// The speech model commands: catalogue, recommendation, configuration and download.
#pragma once

#include <string>
#include <vector>

#include "features/speech_models/model_download.hpp"
#include "kavo_build_settings.hpp"
#include "platform/shell/commands.hpp"

namespace kavo::platform::sysinfo {
class SystemInfo;
}

namespace kavo::speech_models {

struct SpeechModelsServices {
  const platform::sysinfo::SystemInfo* system = nullptr;  // nullptr: nothing known (no memory, no language)
  std::string download_base_url = std::string(build_settings::kModelDownloadBaseUrl);
  DownloadTimings download_timings;
};

std::vector<platform::shell::CommandRow> speech_models_commands(SpeechModelsServices services);

}  // namespace kavo::speech_models
