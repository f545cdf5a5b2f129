// The settings and session history commands.
#pragma once

#include <vector>

#include "platform/shell/commands.hpp"
#include "runtime/runtime.hpp"

namespace kavo::settings {

struct SettingsServices {
  runtime::Executor blocking;  // the shared blocking pool
};

// The ten rows; every one touches a file, so all run on the blocking pool. The saves
// of one file wait their turn on that file without holding a pool thread, so reads and
// saves of other files go on meanwhile.
std::vector<platform::shell::CommandRow> settings_commands(SettingsServices services);

}  // namespace kavo::settings
