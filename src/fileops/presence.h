#pragma once
// Whether a file the user acted on is still there. Only "does not exist" counts as gone: any other
// failure to read the metadata (permissions, I/O) is an error, so the file's record is kept.
#include <string>

#include "core/result.h"

namespace fileops {

enum class Presence { Present, Gone };

// Reads the metadata of `path`, following symbolic links. ENOENT and ENOTDIR give Gone; any other
// error gives its OS error text; a path holding a NUL character is refused with core::kNulPathText.
core::Result<Presence> check_presence(const std::string& path);

// The error line of one file: the path as given, ": " and the error text.
std::string error_line(const std::string& path, const std::string& text);

}  // namespace fileops
