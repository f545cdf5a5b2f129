#include "platform/posix/paths.hpp"
