#pragma once
// One JSON type for the whole program: ordered, so records keep their key order on the wire.
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.h"

namespace core {
using Json = nlohmann::ordered_json;

// Parses JSON text from outside. An object that names one key twice is refused instead of the
// last value silently winning. Errors: the parser's message, or "duplicate field `KEY`".
Result<Json> parse_json(std::string_view text);
}
