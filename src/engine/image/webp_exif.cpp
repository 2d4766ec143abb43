// RIFF chunk walk over a WebP file, chunk headers only. Lengths come from the file and may lie:
// each is checked against the RIFF size, which is checked against the file's size.
#include "engine/image/webp_exif.h"

#include <cstring>

namespace engine::exif {
namespace {

std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

void put_le32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

bool read_exact(const core::RegularFile& file, std::uint64_t at, std::uint8_t* out, std::size_t n) {
  auto got = core::read_at(file.fd.get(), at, out, n);
  return got && *got == n;
}

// The least a picture chunk must hold for its size to be read; exiv2 refuses a shorter first one.
std::uint32_t canvas_chunk_minimum(const std::uint8_t* type) {
  if (std::memcmp(type, "VP8X", 4) == 0 || std::memcmp(type, "VP8 ", 4) == 0) return 10;
  if (std::memcmp(type, "VP8L", 4) == 0) return 5;
  if (std::memcmp(type, "ANMF", 4) == 0) return 12;
  return 0;
}

bool is_metadata_chunk(const std::uint8_t* type) {
  return std::memcmp(type, "EXIF", 4) == 0 || std::memcmp(type, "ICCP", 4) == 0 || std::memcmp(type, "XMP ", 4) == 0;
}

core::Error damaged() { return core::error("WebP: the file is damaged"); }

}  // namespace

core::Result<std::vector<std::uint8_t>> webp_metadata_chunks(const core::RegularFile& file) {
  std::uint8_t head[12];
  if (!read_exact(file, 0, head, sizeof head) || std::memcmp(head, "RIFF", 4) != 0 ||
      std::memcmp(head + 8, "WEBP", 4) != 0)
    return core::error("WebP: not a WebP file");
  const std::uint64_t end = std::uint64_t{le32(head + 4)} + 8;
  if (end > file.size) return damaged();

  std::vector<std::uint8_t> out(head, head + sizeof head);
  bool canvas_seen = false;
  for (std::uint64_t at = 12; at < end;) {
    std::uint8_t chunk[8];
    if (end - at < 8 || !read_exact(file, at, chunk, sizeof chunk)) return damaged();
    const std::uint32_t size = le32(chunk + 4);
    at += 8;
    if (size > end - at) return damaged();
    if (const std::uint32_t minimum = canvas_chunk_minimum(chunk); minimum && !canvas_seen) {
      if (size < minimum) return damaged();
      canvas_seen = true;
    } else if (is_metadata_chunk(chunk)) {
      if (out.size() + size > kMaxWebpMetadataBytes) return core::error("WebP: the metadata is too large");
      const std::size_t from = out.size();
      out.resize(from + 8 + size + (size & 1), 0);
      std::memcpy(&out[from], chunk, 8);
      if (!read_exact(file, at, &out[from + 8], size)) return damaged();
    }
    at += size;
    at += at & 1;
  }
  put_le32(&out[4], static_cast<std::uint32_t>(out.size() - 8));
  return out;
}

}  // namespace engine::exif
