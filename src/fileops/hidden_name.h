#pragma once
// Private names for files a move keeps out of sight for a moment: a staged copy, a claimed source.
// Dot names, so folder views and scans pass them over; a fresh random part on each call.
#include <string>
#include <string_view>

namespace fileops {

// ".{name}.{random}{suffix}", `name` cut short, before a whole UTF-8 character, where the whole
// would pass the 255-byte limit of a file name.
std::string hidden_name(std::string_view name, std::string_view suffix);

// ".{random}{suffix}" with a shorter random part: for a folder that has no room for the longer one.
std::string short_hidden_name(std::string_view suffix);

}  // namespace fileops
