// The program's JSON value type, declared without the whole JSON library; include
// util/json.hpp where values are built or read.
#pragma once

#include <nlohmann/json_fwd.hpp>

namespace kavo::util {

// One JSON value type for the whole program; objects keep insertion order.
using Json = nlohmann::ordered_json;

}  // namespace kavo::util
