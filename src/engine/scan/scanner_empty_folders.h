#pragma once
// The empty-folder tool: find folders with no entries at all below chosen folders, and remove them.
// Nothing here touches the photo store or the scan-cancel flag.
#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"

namespace engine::scanner {

// Appends the empty folders below `folder` (never `folder` itself), each folder's findings before
// the folder; symbolic links are not descended into; unreadable folders add nothing. Paths that are
// not valid UTF-8 are left out (they could not be named back to us).
void collect_empty_folders(const std::string& folder, std::vector<std::string>& out);

// True when the folder can be listed and lists no entry.
bool is_dir_empty(const std::string& folder);

// collect_empty_folders over every given folder (others passed over), sorted deepest first (by the
// count of "/"), equal depths in the order found.
std::vector<std::string> scan_empty_folders(const std::vector<std::string>& folders);

// Removes each given folder that is (still) a folder and empty; never removes recursively. Answers
// the number removed, or "Deleted N folders. Errors:" followed by one "path: error" line per
// failure.
core::Result<std::uint64_t> delete_empty_folders(const std::vector<std::string>& folders);

}  // namespace engine::scanner
