// The settings and session history commands.
#pragma once

#include <vector>

#include "platform/shell/commands.hpp"

namespace kavo::settings {

// The ten rows; every one touches a file, so all run on the blocking pool.
std::vector<platform::shell::CommandRow> settings_commands();

}  // namespace kavo::settings
