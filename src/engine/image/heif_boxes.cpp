/*
 * Walks box headers and the item location table with a Reader whose failure sticks, so a run of
 * reads can be checked once. children() gives payload offsets relative to the bytes passed in;
 * first_of() picks a box from that list, and item_location() takes the payload of an iloc box.
 * Loops driven by the file stop at the first failed read.
 */
#include "engine/image/heif_boxes.h"

namespace engine::heic {
namespace {
constexpr std::size_t kMaxBoxes = 4096;
constexpr std::size_t kMaxExtents = 64;
}  // namespace

std::vector<Box> children(const std::uint8_t* data, std::size_t size) {
  std::vector<Box> out;
  Reader r(data, size);
  while (r.left() >= 8 && out.size() < kMaxBoxes) {
    const std::size_t start = r.position();
    std::uint64_t box_size = r.uint(4);
    const std::uint32_t type = static_cast<std::uint32_t>(r.uint(4));
    if (box_size == 1) box_size = r.uint(8);
    else if (box_size == 0) box_size = size - start;
    const std::size_t header = r.position() - start;
    if (!r.ok() || box_size < header || box_size - header > r.left()) break;
    out.push_back({type, r.position(), static_cast<std::size_t>(box_size - header)});
    r.skip(box_size - header);
  }
  return out;
}

// The pointer leads into `boxes` and is valid only while that vector is alive and unchanged.
const Box* first_of(const std::vector<Box>& boxes, std::uint32_t type) {
  for (const Box& b : boxes)
    if (b.type == type) return &b;
  return nullptr;
}

std::optional<Location> item_location(const std::uint8_t* iloc, std::size_t size, std::uint32_t item_id) {
  Reader r(iloc, size);
  const auto version = r.uint(1);
  r.skip(3);
  const auto sizes = r.uint(1);
  const auto sizes2 = r.uint(1);
  // Two widths share a byte: 0x48 means 4-byte offsets and 8-byte lengths. A width of 0 reads as 0
  // without moving.
  const int offset_size = static_cast<int>(sizes >> 4), length_size = static_cast<int>(sizes & 15);
  const int base_size = static_cast<int>(sizes2 >> 4);
  const int index_size = version >= 1 ? static_cast<int>(sizes2 & 15) : 0;
  if (version > 2) return std::nullopt;
  const auto count = r.uint(version < 2 ? 2 : 4);
  for (std::uint64_t i = 0; i < count && r.ok(); ++i) {
    Location loc;
    const auto id = r.uint(version < 2 ? 2 : 4);
    if (version >= 1) loc.construction = static_cast<int>(r.uint(2) & 15);
    r.skip(2);  // data reference index
    loc.base = r.uint(base_size);
    const auto extents = r.uint(2);
    for (std::uint64_t k = 0; k < extents && r.ok(); ++k) {
      r.skip(static_cast<std::uint64_t>(index_size));
      Extent e;
      e.offset = r.uint(offset_size);
      e.length = r.uint(length_size);
      // Extents past the cap are still read, so the next entry starts at the right place; the flag
      // tells callers the list is incomplete.
      if (loc.extents.size() < kMaxExtents) loc.extents.push_back(e);
      else loc.all_extents_kept = false;
    }
    if (r.ok() && id == item_id) return loc;
  }
  return std::nullopt;
}

}  // namespace engine::heic
