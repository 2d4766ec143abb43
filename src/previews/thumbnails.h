#pragma once
// Thumbnails for the results view, made by the cheapest source that works: a RAW file's embedded
// JPEG, the EXIF thumbnail, the system thumbnail step (HEIC through libheif), then a full decode
// fitted into 300 × 300. Finished thumbnails are kept in the process-wide cache.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/result.h"

namespace previews {

using ThumbnailBytes = std::vector<std::uint8_t>;

inline constexpr std::uint32_t kThumbnailBox = 300;
inline constexpr std::size_t kRawThumbnailWindow = 524'288;

// Makes the thumbnail of one file (JPEG bytes). Errors: "File not found" when the file's metadata
// cannot be read, a re-encoding error of an embedded thumbnail, else the full decode's error.
core::Result<ThumbnailBytes> generate_thumbnail_internal(const std::string& path);

// The system thumbnail step: HEIC pictures decoded in process; every other type fails, so
// generation goes on with the full decode.
core::Result<ThumbnailBytes> system_thumbnail(const std::string& path);

// From the cache, else generated and cached on success.
core::Result<ThumbnailBytes> get_thumbnail(const std::string& path);

// Thumbnails of many paths: cache hits first, every miss generated in parallel on the worker pool.
// Paths whose thumbnail cannot be made are left out; each path appears once, in first-seen order.
std::vector<std::pair<std::string, ThumbnailBytes>> get_thumbnails_batch(const std::vector<std::string>& paths);

}  // namespace previews
