#pragma once
// Readers of photo-library catalogues: each answers the photo paths its catalogue lists, in row
// order, or one error text meant for the user. A reader never answers an empty list.
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "library/catalog_db.h"
#include "library/types.h"

namespace library::parsers {

using PathList = std::vector<std::string>;

// Dispatches on the kind: a .lrcat file (Lightroom Classic), a .photoslibrary folder (Photos),
// the Lightroom CC cache folder, or the Windows Photos folder (which only reports).
// Every reader reads plain tables only and stops at `limits`: a cancel answers "CANCELLED", the
// work budget kOverBudgetText.
core::Result<PathList> extract_library_paths(types::LibraryType kind, const std::string& path,
                                             const ReadLimits& limits = {});

// The Photos library reader: `database` is its Photos.sqlite (or photos.db), `library` its folder.
core::Result<PathList> extract_photos_from_sqlite(const std::string& database,
                                                  const std::string& library, const ReadLimits& limits = {});

// The Lightroom Classic reader for the catalogue file `catalog`.
core::Result<PathList> extract_lightroom_classic_paths(const std::string& catalog,
                                                       const ReadLimits& limits = {});

// True when the text, lower-cased, ends in one of the picture and RAW suffixes that a library
// import accepts.
bool is_image_extension(std::string_view text);

}  // namespace library::parsers
