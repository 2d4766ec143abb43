// Follows the few metadata boxes that locate a derived item's data: meta, iinf/infe, iloc and idat.
#include "engine/image/heic_canvas.h"

#include <algorithm>
#include <vector>

#include "engine/image/heif_boxes.h"

namespace engine::heic {
namespace {

// libheif reads at most this much metadata; a larger box is left to it (it refuses it).
constexpr std::uint64_t kMaxMetaBytes = 32ull << 20;
constexpr int kMaxTopLevelBoxes = 4096;

// The meta box payload (after its version and flags) and its offset in the file.
bool read_meta(const core::RegularFile& file, std::vector<std::uint8_t>& meta, std::uint64_t& meta_offset) {
  std::uint64_t pos = 0;
  for (int i = 0; i < kMaxTopLevelBoxes && file.size - pos >= 8; ++i) {
    std::uint8_t head[16];
    auto got = core::read_at(file.fd.get(), pos, head, file.size - pos >= 16 ? 16 : 8);
    if (!got || *got < 8) return false;
    Reader r(head, *got);
    std::uint64_t size = r.uint(4);
    const std::uint32_t type = static_cast<std::uint32_t>(r.uint(4));
    if (size == 1) size = r.uint(8);
    else if (size == 0) size = file.size - pos;
    const std::size_t header = r.position();
    if (!r.ok() || size < header || size > file.size - pos) return false;
    if (type == fourcc("meta")) {
      if (size - header < 4 || size - header > kMaxMetaBytes) return false;
      meta.resize(static_cast<std::size_t>(size - header - 4));
      meta_offset = pos + header + 4;
      auto read = core::read_at(file.fd.get(), meta_offset, meta.data(), meta.size());
      return read && *read == meta.size();
    }
    pos += size;
  }
  return false;
}

// The four-character type of an item, from its infe entry (versions 2 and 3 carry it).
std::optional<std::uint32_t> item_type(const std::uint8_t* iinf, std::size_t size, std::uint32_t item_id) {
  Reader r(iinf, size);
  const auto version = r.uint(1);
  r.skip(3);
  r.skip(version == 0 ? 2 : 4);  // entry count; the boxes themselves say how many there are
  if (!r.ok()) return std::nullopt;
  for (const Box& b : children(r.here(), r.left())) {
    if (b.type != fourcc("infe")) continue;
    Reader e(r.here() + b.payload, b.size);
    const auto v = e.uint(1);
    e.skip(3);
    if (v < 2) continue;
    const auto id = e.uint(v == 2 ? 2 : 4);
    e.skip(2);
    const auto type = static_cast<std::uint32_t>(e.uint(4));
    if (e.ok() && id == item_id) return type;
  }
  return std::nullopt;
}

// The first `want` bytes of the item's data, read where libheif reads them.
std::vector<std::uint8_t> item_head(const core::RegularFile& file, const Location& loc, std::uint64_t idat_offset,
                                    std::size_t want) {
  std::vector<std::uint8_t> out;
  for (const Extent& e : loc.extents) {
    if (out.size() >= want) break;
    const std::uint64_t origin = loc.construction == 1 ? idat_offset : 0;
    if (loc.base > file.size || e.offset > file.size || origin > file.size) break;
    const std::uint64_t start = origin + loc.base + e.offset;
    if (start >= file.size) break;
    std::uint64_t length = e.length == 0 ? file.size - start : e.length;
    length = std::min<std::uint64_t>({length, file.size - start, want - out.size()});
    const std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(length));
    auto got = core::read_at(file.fd.get(), start, out.data() + at, static_cast<std::size_t>(length));
    if (!got || *got != length) {
      out.resize(at);
      break;
    }
  }
  return out;
}

}  // namespace

std::optional<Canvas> derived_item_canvas(const core::RegularFile& file, std::uint32_t item_id) {
  std::vector<std::uint8_t> meta;
  std::uint64_t meta_offset = 0;
  if (!read_meta(file, meta, meta_offset)) return std::nullopt;
  const auto boxes = children(meta.data(), meta.size());
  const Box* iinf = first_of(boxes, fourcc("iinf"));
  const Box* iloc = first_of(boxes, fourcc("iloc"));
  if (!iinf || !iloc) return std::nullopt;
  const auto type = item_type(meta.data() + iinf->payload, iinf->size, item_id);
  if (!type || (*type != fourcc("grid") && *type != fourcc("iovl"))) return std::nullopt;
  const auto loc = item_location(meta.data() + iloc->payload, iloc->size, item_id);
  if (!loc) return std::nullopt;
  const Box* idat = first_of(boxes, fourcc("idat"));
  if (loc->construction == 1 && !idat) return std::nullopt;
  const std::uint64_t idat_offset = idat ? meta_offset + idat->payload : 0;

  // grid: version, flags, rows - 1, columns - 1, then width and height.
  // iovl: version, flags, four fill values, then width and height.
  // The size fields are 32 bits wide when flag bit 0 is set, else 16.
  const std::size_t lead = *type == fourcc("grid") ? 4 : 10;
  const auto head = item_head(file, *loc, idat_offset, lead + 8);
  if (head.size() < 2) return std::nullopt;
  const int field = (head[1] & 1) ? 4 : 2;
  Reader r(head.data(), head.size());
  r.skip(lead);
  Canvas c;
  c.width = r.uint(field);
  c.height = r.uint(field);
  if (!r.ok()) return std::nullopt;
  return c;
}

}  // namespace engine::heic
