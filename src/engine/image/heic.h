#pragma once
// HEIC/HEIF pictures, decoded in process with libheif, which reads only from a descriptor opened
// as a regular file (core::open_regular_file), never by name.
#include <cstdint>
#include <filesystem>
#include <vector>

#include "core/result.h"
#include "engine/image/image.h"

namespace engine::heic {

// Sets libheif up; call once before threads start.
void initialize();

// True when the extension is heic, heif, heics or heifs in any ASCII letter case.
bool is_heic_extension(const std::filesystem::path& path);

// The primary picture (or an embedded thumbnail at least `size` on its longer side), scaled down
// to fit size × size when larger. Fails with libheif's error text.
core::Result<image::Image> decode_heic_to_image(const std::filesystem::path& path, std::uint32_t size);

// Width and height of the primary picture as displayed (after rotation), without decoding it.
core::Result<image::Size> read_heic_dimensions(const std::filesystem::path& path);

// The EXIF block of the primary picture as TIFF bytes (header first); fails when there is none.
core::Result<std::vector<std::uint8_t>> read_exif_tiff(const std::filesystem::path& path);

}  // namespace engine::heic
