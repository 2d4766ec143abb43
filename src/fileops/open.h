#pragma once
// "Open File" and "Show in Folder": both check that the path exists, start the desktop's action
// and answer without waiting for the application that shows the file.
#include <string>

#include "core/result.h"

namespace fileops {

// Opens `path` in its default application. A path whose metadata cannot be read answers the OS
// error text and starts nothing.
core::Status open_file(const std::string& path);

// Shows `path` in its folder; the same checks as open_file.
core::Status reveal_in_explorer(const std::string& path);

}  // namespace fileops
