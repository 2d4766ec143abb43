#pragma once
// The metadata chunks of a WebP file, found from its chunk headers alone: the picture data, most of
// the file, is skipped rather than read.
#include <cstdint>
#include <vector>

#include "core/regular_file.h"
#include "core/result.h"

namespace engine::exif {

// Most metadata chunk bytes read from one file.
inline constexpr std::uint64_t kMaxWebpMetadataBytes = 16u << 20;

// A WebP file holding the metadata chunks exiv2 reads (EXIF, ICCP, "XMP ") of `file`, whole and in
// order, and nothing else, for exiv2 to read in memory as it would read the whole file: a damaged
// ICC profile still makes it give up. Fails where exiv2 gives up on the whole file's layout: no
// RIFF/WEBP header, a RIFF size past the end of the file, a chunk reaching past the RIFF size, a
// first picture chunk too short to hold the picture's size; and when the metadata chunks together
// exceed kMaxWebpMetadataBytes.
core::Result<std::vector<std::uint8_t>> webp_metadata_chunks(const core::RegularFile& file);

}  // namespace engine::exif
