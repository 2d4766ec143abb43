#pragma once
// Maps files inside a Photos library package to the media identifiers the Photos application uses
// for them, by reading the library's catalogue (read-only). Used by the album action.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace library::parsers {

// The leading part of `path` up to and including the first ".photoslibrary" (found after turning
// "\" into "/"; case-sensitive); nothing when the text holds none.
std::optional<std::string> resolve_photos_library_path(std::string_view path);

// One identifier per path that matches a photo of the library at `library` (in path order; paths
// outside the library's originals/Masters folder, trashed or unmatched ones are left out).
// Errors: "Photos database not found.", the opening errors of open_database_readonly, and
// "No photos could be matched to the Photos library. ..." when nothing matched.
core::Result<std::vector<std::string>> get_photos_media_ids(const std::string& library,
                                                            const std::vector<std::string>& paths);

}  // namespace library::parsers
