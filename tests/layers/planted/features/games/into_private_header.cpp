#include "features/settings/stt_config.hpp"
