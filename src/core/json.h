#pragma once
// One JSON type for the whole program: ordered, so records keep their key order on the wire.
#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.h"

namespace core {
using Json = nlohmann::ordered_json;

// The deepest nesting of arrays and objects accepted from outside. Copying and printing a value
// recurse once per level, so a deeper text could overflow the stack; real arguments use a few levels.
inline constexpr std::size_t kMaxJsonDepth = 128;

// The error for a text nested deeper than kMaxJsonDepth.
inline constexpr const char* kTooDeepText = "arguments nested too deeply (more than 128 levels)";

// True when arrays and objects in `text` nest deeper than `limit`; one pass, no recursion.
bool nested_deeper_than(std::string_view text, std::size_t limit);

// Parses JSON text from outside (command messages and arguments). An object that names one key
// twice is refused instead of the last value silently winning. Errors: kTooDeepText, checked before
// any value is built; the parser's message; or "duplicate field `KEY`".
Result<Json> parse_json(std::string_view text);
}
