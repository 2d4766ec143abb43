#pragma once
// The displayed size of a HEIF file's primary picture read from its boxes, without the picture
// data: libheif reads the whole file before it answers.
#include <optional>

#include "core/regular_file.h"
#include "engine/image/image.h"

namespace engine::heic {

// The primary picture's size (ispe, turned by any 90 or 270 degree irot) when the file is laid out
// the plain way libheif reads without complaint: boxes within the file, an ftyp naming heic, heix
// or mif1, a meta box with a pict handler, the primary item an hvc1 picture with its hvcC and one
// ispe, and no clean-aperture crop. nullopt otherwise, and then only libheif can tell.
std::optional<image::Size> read_plain_heif_size(const core::RegularFile& file);

}  // namespace engine::heic
