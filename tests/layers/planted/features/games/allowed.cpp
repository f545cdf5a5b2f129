// Edges the table allows a feature.
#include "features/games/game_launch.hpp"
#include "features/settings/settings.hpp"
#include "kavo_build_settings.hpp"
#include "platform/shell/shell.hpp"
#include "runtime/runtime.hpp"
#include "util/json.hpp"
#include <vector>
