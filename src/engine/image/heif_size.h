#pragma once
// A HEIF file's primary picture as its boxes describe it, read without the picture data: libheif
// reads the whole file before it answers.
#include <cstdint>
#include <optional>
#include <vector>

#include "core/regular_file.h"
#include "engine/image/heif_boxes.h"
#include "engine/image/image.h"

namespace engine::heic {

// The primary picture of a file laid out the plain way libheif reads without complaint: boxes
// within the file, an ftyp naming heic, heix or mif1, a meta box with a pict handler, the primary
// item a visible hvc1 picture with its hvcC and one ispe.
struct PlainPrimary {
  std::uint32_t item = 0;
  image::Size coded;                         // ispe, before any rotation
  bool turned = false;                       // irot by 90 or 270 degrees
  std::vector<std::uint32_t> properties;     // types of its properties, in order
  bool colour_matrix = false;                // a colr box of type nclx among them
  std::vector<std::uint8_t> decoder_config;  // the hvcC payload
  std::optional<Location> location;          // where its coded data lies
  bool has_companions = true;                // a thumbnail or auxiliary picture (alpha, depth) refers to it
};
std::optional<PlainPrimary> read_plain_primary(const core::RegularFile& file);

// The primary picture's displayed size (ispe, turned by any 90 or 270 degree irot) for a plain
// file without a clean-aperture crop. nullopt otherwise, and then only libheif can tell.
std::optional<image::Size> read_plain_heif_size(const core::RegularFile& file);

}  // namespace engine::heic
