// ISO base media boxes: a 32-bit size (1: a 64-bit size follows; 0: to the end of the enclosing
// box) and a four-character type. Sizes come from the file and may lie; every one is checked
// against what encloses it.
#include "engine/image/heif_size.h"

#include <cstring>
#include <utility>
#include <vector>

namespace engine::heic {
namespace {

// The meta box of a camera HEIC is a few kilobytes; one larger than this is not read.
constexpr std::uint64_t kMaxMetaBytes = 1u << 20;
// Bounds the property list; an association pointing past what was kept is refused.
constexpr std::size_t kMaxProperties = 4096;
// Larger pictures meet libheif's size limits, which it alone applies.
constexpr std::uint32_t kMaxSide = 16384;

using Bytes = std::vector<std::uint8_t>;

std::uint32_t be32(const std::uint8_t* p) {
  // Widening before the shift keeps a top byte of 0x80 or more out of the sign bit of int. Callers
  // make sure four bytes are there.
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}
std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

// Offsets count from the start of the whole buffer, also for nested boxes, so they can index the
// meta bytes directly. `type` has no terminating zero, hence memcmp.
struct BoxAt {
  char type[4];
  std::uint64_t body = 0;  // offset of the content
  std::uint64_t end = 0;   // one past the box
  bool is(const char* t) const { return std::memcmp(type, t, 4) == 0; }
};

// Box headers in [at, end) of an in-memory buffer.
class BoxReader {
 public:
  // Keeps a reference to the buffer, which must outlive the reader; `end` must not exceed its
  // size.
  BoxReader(const Bytes& b, std::uint64_t at, std::uint64_t end) : b_(b), at_(at), end_(end) {}
  // The next box, or false at the end or on a header that does not fit (then `bad` is set).
  bool next(BoxAt& box) {
    if (at_ >= end_) return false;
    if (end_ - at_ < 8) return fail();
    std::uint64_t size = be32(&b_[at_]);
    std::memcpy(box.type, &b_[at_ + 4], 4);
    std::uint64_t header = 8;
    if (size == 1) {
      if (end_ - at_ < 16) return fail();
      size = std::uint64_t{be32(&b_[at_ + 8])} << 32 | be32(&b_[at_ + 12]);
      header = 16;
    } else if (size == 0) {
      size = end_ - at_;
    }
    // A size below its header would stall or step back, and comparing with the bytes left avoids a
    // sum that could wrap.
    if (size < header || size > end_ - at_) return fail();
    box.body = at_ + header;
    box.end = at_ + size;
    at_ = box.end;
    return true;
  }
  // next() returns false both at a clean end and on a broken header; this tells them apart, so
  // check it after the loop.
  bool bad = false;

 private:
  bool fail() {
    bad = true;
    return false;
  }
  const Bytes& b_;
  std::uint64_t at_, end_;
};

bool read_exact(const core::RegularFile& file, std::uint64_t at, std::uint8_t* out, std::size_t n) {
  auto got = core::read_at(file.fd.get(), at, out, n);
  return got && *got == n;
}

// The top-level boxes: the ftyp and meta contents read, the others' extents checked only.
struct TopLevel {
  Bytes ftyp, meta;
};

// Boxes must cover the file exactly from first to last byte; one that overruns, or a tail shorter
// than a header, refuses the whole file.
std::optional<TopLevel> read_top_level(const core::RegularFile& file) {
  TopLevel top;
  for (std::uint64_t at = 0; at < file.size;) {
    std::uint8_t h[16];
    // Up to 16 bytes are read at once, enough for the 64-bit size form; near the end of the file
    // fewer will do.
    const std::size_t n = file.size - at >= 16 ? 16 : static_cast<std::size_t>(file.size - at);
    if (n < 8 || !read_exact(file, at, h, n)) return std::nullopt;
    std::uint64_t size = be32(h), header = 8;
    if (size == 1) {
      if (n < 16) return std::nullopt;
      size = std::uint64_t{be32(h + 8)} << 32 | be32(h + 12);
      header = 16;
    } else if (size == 0) {
      size = file.size - at;
    }
    if (size < header || size > file.size - at) return std::nullopt;
    Bytes* keep = std::memcmp(h + 4, "ftyp", 4) == 0 ? &top.ftyp : std::memcmp(h + 4, "meta", 4) == 0 ? &top.meta : nullptr;
    if (keep) {
      // A repeat of a box whose content was already kept is refused, as it would be unclear which
      // one counts.
      if (!keep->empty() || size - header > kMaxMetaBytes) return std::nullopt;
      keep->resize(size - header);
      if (!read_exact(file, at + header, keep->data(), keep->size())) return std::nullopt;
    }
    at += size;
  }
  // The minimums let later code skip the first 8 bytes of ftyp and the 4 bytes of version and
  // flags in meta.
  if (top.ftyp.size() < 8 || top.meta.size() < 4) return std::nullopt;
  return top;
}

bool names_plain_brand(const Bytes& ftyp) {
  // Compatible brands start at byte 8, after the major brand and minor version, so a major brand
  // counts only when it is repeated in the list.
  for (std::size_t i = 8; i + 4 <= ftyp.size(); i += 4)
    for (const char* brand : {"heic", "heix", "mif1"})
      if (std::memcmp(&ftyp[i], brand, 4) == 0) return true;
  return false;
}

// The boxes are offsets into the meta bytes they were read from and mean nothing with another
// buffer.
struct Meta {
  bool pict = false;
  std::optional<std::uint32_t> primary;
  std::optional<BoxAt> iinf, iloc, ipco, ipma, iref;
};

std::optional<Meta> read_meta(const Bytes& m) {
  Meta meta;
  BoxReader boxes(m, 4, m.size());  // after the version and flags
  for (BoxAt box; boxes.next(box);) {
    const std::uint64_t len = box.end - box.body;
    if (box.is("hdlr")) {
      // The handler type sits at bytes 8 to 11 of hdlr, hence the minimum of 12.
      meta.pict = len >= 12 && std::memcmp(&m[box.body + 8], "pict", 4) == 0;
    } else if (box.is("pitm")) {
      if (len < 6 || meta.primary) return std::nullopt;
      // Version 0 stores a 16-bit item id, later ones 32 bits; a box too short for the wide form
      // gives id 0.
      meta.primary = m[box.body] == 0 ? be16(&m[box.body + 4]) : len >= 8 ? be32(&m[box.body + 4]) : 0;
    } else if (box.is("iinf")) {
      meta.iinf = box;
    } else if (box.is("iloc")) {
      meta.iloc = box;
    } else if (box.is("iref")) {
      meta.iref = box;
    } else if (box.is("iprp")) {
      BoxReader inner(m, box.body, box.end);
      for (BoxAt p; inner.next(p);) {
        if (p.is("ipco")) meta.ipco = p;
        else if (p.is("ipma")) meta.ipma = p;
      }
      if (inner.bad) return std::nullopt;
    }
  }
  // iref is the one box that may be missing; has_companions() takes its absence to mean no
  // references.
  if (boxes.bad || !meta.pict || !meta.primary || !meta.iinf || !meta.iloc || !meta.ipco || !meta.ipma)
    return std::nullopt;
  return meta;
}

// The primary item's type must be a visible hvc1 picture.
bool primary_is_hvc1(const Bytes& m, const BoxAt& iinf, std::uint32_t primary) {
  if (iinf.end - iinf.body < 6) return false;
  // Entries follow 4 bytes of version and flags and a count of 2 bytes in version 0, else 4. The
  // count is not used; the box ends bound the walk.
  const std::uint64_t first = iinf.body + (m[iinf.body] == 0 ? 6 : 8);
  BoxReader entries(m, first, iinf.end);
  for (BoxAt e; entries.next(e);) {
    // Version 2 needs 4 bytes of version and flags, 2 of id, 2 of protection index and 4 of type,
    // 12 in all; version 3 has a 4-byte id and needs 14.
    if (!e.is("infe") || e.end - e.body < 12) continue;
    const std::uint8_t version = m[e.body];
    const bool hidden = m[e.body + 3] & 1;
    std::uint32_t id = 0;
    std::uint64_t type_at = 0;
    if (version == 2) {
      id = be16(&m[e.body + 4]);
      type_at = e.body + 8;
    } else if (version == 3) {
      if (e.end - e.body < 14) continue;
      id = be32(&m[e.body + 4]);
      type_at = e.body + 10;
    } else {
      continue;
    }
    // The first entry with the primary id decides, whatever follows it.
    if (id == primary) return !hidden && std::memcmp(&m[type_at], "hvc1", 4) == 0;
  }
  return false;
}

// The 1-based property indexes associated with the primary item, in order.
std::optional<std::vector<std::uint32_t>> primary_properties(const Bytes& m, const BoxAt& ipma, std::uint32_t primary) {
  std::uint64_t at = ipma.body;
  const std::uint64_t end = ipma.end;
  if (end - at < 8) return std::nullopt;
  const std::uint8_t version = m[at];
  const bool wide = m[at + 3] & 1;
  const std::uint32_t entries = be32(&m[at + 4]);
  at += 8;
  std::optional<std::vector<std::uint32_t>> found;
  for (std::uint32_t i = 0; i < entries; ++i) {
    // Item ids are 2 bytes in version 0 and 4 after it, followed by a one-byte property count.
    const std::uint64_t id_len = version < 1 ? 2 : 4;
    if (end - at < id_len + 1) return std::nullopt;
    const std::uint32_t id = version < 1 ? be16(&m[at]) : be32(&m[at]);
    const std::uint8_t count = m[at + id_len];
    at += id_len + 1;
    const std::uint64_t each = wide ? 2 : 1;
    if (end - at < count * each) return std::nullopt;
    std::vector<std::uint32_t> props;
    // The top bit marks a property as essential and is masked off: 0x83 in the narrow form is
    // index 3.
    for (std::uint8_t k = 0; k < count; ++k, at += each)
      props.push_back(wide ? be16(&m[at]) & 0x7FFF : m[at] & 0x7F);
    if (id == primary) {
      // Two entries for the primary item are refused rather than merged.
      if (found) return std::nullopt;
      found = std::move(props);
    }
  }
  return found;
}

// True when a thumbnail or an auxiliary picture (alpha, depth) refers to the primary item, or when
// the references cannot be read.
bool has_companions(const Bytes& m, const std::optional<BoxAt>& iref, std::uint32_t primary) {
  if (!iref) return false;
  // Unreadable references count as companions, which is the cautious answer: it keeps the file off
  // the direct decoding path.
  if (iref->end - iref->body < 4) return true;
  const bool wide = m[iref->body] != 0;
  BoxReader refs(m, iref->body + 4, iref->end);
  for (BoxAt r; refs.next(r);) {
    if (!r.is("thmb") && !r.is("auxl")) continue;
    Reader in(&m[r.body], r.end - r.body);
    in.skip(wide ? 4 : 2);  // the referring item
    const auto count = in.uint(2);
    for (std::uint64_t i = 0; i < count && in.ok(); ++i)
      if (in.uint(wide ? 4 : 2) == primary) return true;
    if (!in.ok()) return true;
  }
  return refs.bad;
}

}  // namespace

// Works from the outside in: top-level boxes, the boxes in meta, the primary item's entry, then
// its properties. A missing location is not a failure here, since the size alone does not need
// one.
std::optional<PlainPrimary> read_plain_primary(const core::RegularFile& file) {
  const auto top = read_top_level(file);
  if (!top || !names_plain_brand(top->ftyp)) return std::nullopt;
  const Bytes& m = top->meta;
  const auto meta = read_meta(m);
  if (!meta || !primary_is_hvc1(m, *meta->iinf, *meta->primary)) return std::nullopt;
  const auto assoc = primary_properties(m, *meta->ipma, *meta->primary);
  if (!assoc) return std::nullopt;

  std::vector<BoxAt> props;
  // Property indexes are positions in ipco, so unknown boxes must be kept in the list too or later
  // indexes would shift.
  BoxReader reader(m, meta->ipco->body, meta->ipco->end);
  for (BoxAt b; props.size() < kMaxProperties && reader.next(b);) props.push_back(b);
  if (reader.bad) return std::nullopt;

  PlainPrimary out;
  out.item = *meta->primary;
  bool sized = false, config = false;
  for (std::uint32_t index : *assoc) {
    // Index 0 means no property; index 1 is props[0].
    if (index == 0) continue;
    if (index > props.size()) return std::nullopt;
    const BoxAt& p = props[index - 1];
    const std::uint64_t len = p.end - p.body;
    out.properties.push_back(be32(reinterpret_cast<const std::uint8_t*>(p.type)));
    if (p.is("ispe")) {
      // ispe holds version and flags, then width and height, 4 bytes each. A second one would
      // leave the size ambiguous.
      if (sized || len < 12) return std::nullopt;
      out.coded = image::Size{be32(&m[p.body + 4]), be32(&m[p.body + 8])};
      sized = true;
    } else if (p.is("hvcC")) {
      // The first hvcC is kept and later ones are ignored.
      if (!config) out.decoder_config.assign(m.begin() + static_cast<std::ptrdiff_t>(p.body), m.begin() + static_cast<std::ptrdiff_t>(p.end));
      config = true;
    } else if (p.is("irot")) {
      if (len < 1) return std::nullopt;
      // The low bits count quarter turns, so an odd count swaps the sides while a half turn leaves
      // them. Repeated rotations toggle the flag.
      if (m[p.body] & 1) out.turned = !out.turned;
    } else if (p.is("colr")) {
      out.colour_matrix = out.colour_matrix || (len >= 4 && std::memcmp(&m[p.body], "nclx", 4) == 0);
    }
  }
  const image::Size& size = out.coded;
  if (!sized || !config || size.width == 0 || size.height == 0 || size.width > kMaxSide || size.height > kMaxSide)
    return std::nullopt;
  out.location = item_location(&m[meta->iloc->body], static_cast<std::size_t>(meta->iloc->end - meta->iloc->body), out.item);
  out.has_companions = has_companions(m, meta->iref, out.item);
  return out;
}

std::optional<image::Size> read_plain_heif_size(const core::RegularFile& file) {
  auto primary = read_plain_primary(file);
  if (!primary) return std::nullopt;
  // A clap box crops the displayed picture, so the coded size would be the wrong answer.
  for (std::uint32_t type : primary->properties)
    if (type == fourcc("clap")) return std::nullopt;
  image::Size size = primary->coded;
  // A 4000 × 3000 picture with one quarter turn is reported as 3000 × 4000.
  if (primary->turned) std::swap(size.width, size.height);
  return size;
}

}  // namespace engine::heic
