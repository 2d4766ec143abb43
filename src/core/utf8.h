#pragma once
// Paths are bytes on Linux but texts on the wire: these decide which paths can travel as JSON.
#include <string>
#include <string_view>

namespace core {

bool is_valid_utf8(std::string_view text);
// The text with every byte that is not part of valid UTF-8 shown as U+FFFD (for messages only).
std::string lossy_utf8(std::string_view text);

// The length of the longest start of `text` of at most `max` bytes that does not end inside a
// character: a name cut there stays valid UTF-8 when it was.
std::size_t utf8_prefix(std::string_view text, std::size_t max);

}  // namespace core
