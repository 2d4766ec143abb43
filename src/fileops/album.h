#pragma once
// Putting marked photos of a Photos library into the album "Duplicates by MarlowQuint".
#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"

namespace fileops {

// Looks up the media identifiers of `paths` in the library holding the first path, sends the album
// script to Photos and, once Photos has accepted it, logs the action and removes every given path
// from the store. Answers the number of identifiers sent.
core::Result<std::uint32_t> add_photos_to_duplicates_album(const std::vector<std::string>& paths);

}  // namespace fileops
