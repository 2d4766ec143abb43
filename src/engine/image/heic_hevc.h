#pragma once
// The primary picture of a plainly laid-out HEIC (one HEVC-coded 8-bit 4:2:0 picture, nothing to
// rotate, crop, mirror or blend, no colour matrix) decoded straight with libde265: several threads
// on one picture, no full-size RGB copy, rows converted as they are resampled. The pixels are
// those libheif gives for the same file.
#include <cstdint>
#include <optional>

#include "core/regular_file.h"
#include "engine/image/image.h"

namespace engine::heic {

// The picture fitted into size × size (whole when `size` is 0 or it already fits). nullopt when the
// file is not laid out that way or anything about it is unusual: libheif then decodes it, and
// gives its own error for a damaged file.
std::optional<image::Image> decode_plain_hevc(const core::RegularFile& file, std::uint32_t size);

// Width and height of a sequence parameter set (NAL unit header first); nullopt when unreadable.
std::optional<image::Size> sps_picture_size(const std::uint8_t* nal, std::size_t size);

}  // namespace engine::heic
