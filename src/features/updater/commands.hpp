// The updater's rows, as the shell component "updater" (plus "resources|close", which
// closes an offer): check, download, install and download_and_install. Download
// progress goes to the hub as kUpdateProgressEvent {rid, event, data?}.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "features/updater/updater.hpp"
#include "platform/shell/commands.hpp"

namespace kavo::updater {

inline constexpr std::string_view kUpdateProgressEvent = "updater://download-progress";
inline constexpr std::string_view kUpdateProgressWindow = "main";

// Over `config`; nullptr: this build's settings (build_updater_config()).
std::vector<platform::shell::CommandRow> updater_commands(std::shared_ptr<const UpdaterConfig> config);

}  // namespace kavo::updater
