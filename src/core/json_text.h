#pragma once
// Writes a value as compact JSON text, the same bytes as nlohmann's
// dump(-1, ' ', false, error_handler_t::replace), several times faster on large replies (tens of
// thousands of photos): plain runs of a text are copied in one piece.
#include <string>

#include "core/json.h"

namespace core {

std::string json_text(const Json& value);
void append_json_text(const Json& value, std::string& out);

}  // namespace core
