// The built web UI, compressed and compiled into the executable at build time.
#pragma once

#include <span>

#include "platform/shell/app_context.hpp"

namespace kavo::app {

// Defined by the generated asset table (see cmake/assets.cmake).
std::span<const platform::shell::EmbeddedAsset> embedded_assets();

}  // namespace kavo::app
