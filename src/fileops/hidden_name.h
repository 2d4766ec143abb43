#pragma once
// Private names for files a move keeps out of sight for a moment: a staged copy, a claimed source.
#include <filesystem>
#include <string_view>

namespace fileops {

// ".{name}.{random}{suffix}" in the folder of `beside`, a fresh random part on each call. A dot
// name, so folder views and scans pass it over; the name is cut short where it would not fit the
// 255-byte limit of a file name.
std::filesystem::path hidden_name(const std::filesystem::path& beside, std::string_view suffix);

}  // namespace fileops
