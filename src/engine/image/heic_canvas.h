#pragma once
// The canvas a derived HEIF picture (a grid of tiles or an overlay) declares in its own item data.
// libheif allocates that canvas without comparing it to the picture's declared size, so a tiny
// file could ask for gigabytes; the wrapper reads it first and refuses a canvas that is too large.
#include <cstdint>
#include <optional>

#include "core/regular_file.h"

namespace engine::heic {

struct Canvas {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
};

// The canvas of item `item_id` when it is a grid or an overlay, read from the bytes libheif would
// read (its item location, in the file or in the metadata's own data box). Nothing when the item is
// a coded picture or the boxes cannot be followed; libheif then refuses the file or decodes a
// coded picture whose size it checks itself.
std::optional<Canvas> derived_item_canvas(const core::RegularFile& file, std::uint32_t item_id);

}  // namespace engine::heic
