// The fixed table of the commands the web UI may call: the features' rows together.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/commands.hpp"
#include "runtime/runtime.hpp"

namespace kavo::platform::process {
class ProcessLauncher;
class ProcessLister;
}
namespace kavo::platform::audio {
class AudioHost;
}
namespace kavo::platform::display {
class Display;
}

namespace kavo::platform::sysinfo {
class SystemInfo;
}

namespace kavo::updater {
struct UpdaterConfig;
}

namespace kavo::app {

using platform::shell::App;
using platform::shell::AsyncHandler;
using platform::shell::CommandRow;
using platform::shell::Mode;

// Process-wide services some handlers use; owned by run().
struct CommandServices {
  platform::process::ProcessLauncher* launcher = nullptr;
  runtime::Executor blocking;  // the blocking pool, for run_blocking in long tasks
  std::shared_ptr<platform::audio::AudioHost> audio;  // the sound server; nullptr: no devices
  const platform::process::ProcessLister* processes = nullptr;  // the running processes; nullptr: none
  std::shared_ptr<platform::display::Display> display;  // the screen (monitors, captures); nullptr: none
  const platform::sysinfo::SystemInfo* system_info = nullptr;  // memory and interface language; nullptr: unknown
  std::shared_ptr<const updater::UpdaterConfig> updater;  // the updater's settings; nullptr: the build's
  std::string model_download_base_url;  // where models are downloaded from; empty: the build's
};

inline constexpr std::size_t kMinCommandName = 8;
inline constexpr std::size_t kMaxCommandName = 36;

// The 66 commands and the updater's component rows (names of 8 to 36 bytes).
std::vector<CommandRow> command_table(const CommandServices& services);


}  // namespace kavo::app
