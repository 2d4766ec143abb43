#pragma once
// Writes a value as compact JSON text, the same bytes as nlohmann's
// dump(-1, ' ', false, error_handler_t::replace), several times faster on large replies (tens of
// thousands of photos): plain runs of a text are copied in one piece.
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"

namespace core {

std::string json_text(const Json& value);
void append_json_text(const Json& value, std::string& out);

// A text as a JSON string, as json_text writes it.
void append_json_string(std::string_view text, std::string& out);

// Text that is already compact JSON, carried as a value: json_text copies it as it stands. A reply
// of tens of thousands of records is written straight from them this way, without building a value
// of every member first. Anywhere else the value is an opaque binary one.
Json written_json(std::string_view text);
bool is_written_json(const Json& value);
// The value a written text stands for; any other value as it is.
Result<Json> read_written_json(Json value);

}  // namespace core
