#pragma once
// One JSON type for the whole program: ordered, so records keep their key order on the wire.
#include <nlohmann/json.hpp>

namespace core {
using Json = nlohmann::ordered_json;
}
