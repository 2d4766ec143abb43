// A small reader of the few metadata boxes that locate a derived item's data: meta, iinf/infe,
// iloc and idat. Every length is checked against what is left; nothing is trusted.
#include "engine/image/heic_canvas.h"

#include <algorithm>
#include <vector>

namespace engine::heic {
namespace {

// libheif reads at most this much metadata; a larger box is left to it (it refuses it).
constexpr std::uint64_t kMaxMetaBytes = 32ull << 20;
constexpr int kMaxTopLevelBoxes = 4096;

constexpr std::uint32_t fourcc(const char (&s)[5]) {
  return (std::uint32_t(std::uint8_t(s[0])) << 24) | (std::uint32_t(std::uint8_t(s[1])) << 16) |
         (std::uint32_t(std::uint8_t(s[2])) << 8) | std::uint32_t(std::uint8_t(s[3]));
}

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool ok() const { return ok_; }
  std::size_t left() const { return ok_ ? size_ - pos_ : 0; }
  std::size_t position() const { return pos_; }
  const std::uint8_t* here() const { return data_ + pos_; }

  std::uint64_t uint(int bytes) {
    if (!ok_ || bytes < 0 || bytes > 8 || static_cast<std::size_t>(bytes) > size_ - pos_) {
      ok_ = false;
      return 0;
    }
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | data_[pos_++];
    return v;
  }
  void skip(std::uint64_t bytes) {
    if (!ok_ || bytes > size_ - pos_) ok_ = false;
    else pos_ += static_cast<std::size_t>(bytes);
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

struct Box {
  std::uint32_t type = 0;
  std::size_t payload = 0;  // offset of the payload within the parent's bytes
  std::size_t size = 0;     // payload size
};

// The child boxes of a payload, in order; stops at the first malformed header.
std::vector<Box> children(const std::uint8_t* data, std::size_t size) {
  std::vector<Box> out;
  Reader r(data, size);
  while (r.left() >= 8 && out.size() < kMaxTopLevelBoxes) {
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

const Box* first_of(const std::vector<Box>& boxes, std::uint32_t type) {
  for (const Box& b : boxes)
    if (b.type == type) return &b;
  return nullptr;
}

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

struct Extent {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};
struct Location {
  int construction = 0;  // 0 in the file, 1 in the idat box
  std::uint64_t base = 0;
  std::vector<Extent> extents;
};

std::optional<Location> item_location(const std::uint8_t* iloc, std::size_t size, std::uint32_t item_id) {
  Reader r(iloc, size);
  const auto version = r.uint(1);
  r.skip(3);
  const auto sizes = r.uint(1);
  const auto sizes2 = r.uint(1);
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
      if (loc.extents.size() < 64) loc.extents.push_back(e);
    }
    if (r.ok() && id == item_id) return loc;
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
