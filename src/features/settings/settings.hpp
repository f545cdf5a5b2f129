// What other features use of the settings: the speech settings read.
#pragma once

#include "features/settings/stt_config.hpp"
