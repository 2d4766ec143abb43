// BMP through stb_image, limited to the BMP reader, a band of rows at a time.
#include <algorithm>
#include <cstring>
#include <new>

#include "engine/image/image_codecs.h"
#include "engine/image/image_rows.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STBI_FAILURE_USERMSG
#define STBI_MAX_DIMENSIONS (1 << 24)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace engine::image::codecs {
namespace {

std::uint32_t le32(const std::uint8_t* d) {
  return std::uint32_t{d[0]} | (std::uint32_t{d[1]} << 8) | (std::uint32_t{d[2]} << 16) | (std::uint32_t{d[3]} << 24);
}
std::uint16_t le16(const std::uint8_t* d) { return static_cast<std::uint16_t>(d[0] | (d[1] << 8)); }

// Where a BMP keeps its pixel rows: every row the same number of bytes, stored bottom-up unless
// the header's height is negative.
struct Layout {
  std::uint32_t offset = 0;       // first pixel byte
  std::uint32_t header_size = 0;  // 12 for the OS/2 header, which holds 16-bit sizes
  std::uint64_t stride = 0;
  bool bottom_up = true;
};

bool read_layout(const std::uint8_t* d, std::size_t n, std::uint32_t width, Layout& out) {
  if (n < 18) return false;
  out.offset = le32(d + 10);
  out.header_size = le32(d + 14);
  if (n < (out.header_size == 12 ? 26u : 30u)) return false;
  std::uint32_t bpp = 0;
  if (out.header_size == 12) {
    bpp = le16(d + 24);
  } else {
    out.bottom_up = static_cast<std::int32_t>(le32(d + 22)) > 0;
    bpp = le16(d + 28);
  }
  // The reader refuses these too: pixels start right after the headers and a palette of at most
  // 256 colours, and only these depths exist.
  // Each band's copy of the headers gets its own height written in, so the headers must lie
  // before the pixels.
  if (out.offset < (out.header_size == 12 ? 22u : 26u)) return false;
  if (out.offset > 4096 || (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)) return false;
  out.stride = (std::uint64_t{width} * bpp + 31) / 32 * 4;
  return true;
}

}  // namespace

// stb_image reads a BMP whole, so it is handed one band of rows at a time: the file's own headers
// and palette with the height set to the band's, then that band's rows (zeros past the end of the
// file, as the reader itself gives).
core::Result<Image> decode_bmp(const std::uint8_t* data, std::size_t size, const Box& box) {
  if (size > 0x7FFFFFFF) return core::error("BMP: the file is too large");
  int w = 0, h = 0, comp = 0;
  if (!stbi_info_from_memory(data, static_cast<int>(size), &w, &h, &comp)) return core::error("BMP: not a BMP file");
  if (auto st = check_picture_size(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h), size, "BMP"); !st) return st.take_error();
  const int want = comp == 4 ? 4 : 3;
  const auto width = static_cast<std::uint32_t>(w), height = static_cast<std::uint32_t>(h);
  Layout layout;
  if (!read_layout(data, size, width, layout)) return core::error("BMP: Corrupt BMP");

  PictureRows rows(width, height, static_cast<std::uint8_t>(want), box);
  const std::uint32_t band = static_cast<std::uint32_t>(std::clamp<std::uint64_t>((4u << 20) / (layout.stride + 1), 1, height));
  const std::uint64_t band_bytes = layout.offset + layout.stride * band;
  auto share = reserve_memory(rows.bytes() + band_bytes + std::uint64_t{width} * band * want, "BMP", width, height);
  if (!share) return share.take_error();
  if (auto st = rows.allocate(); !st) return st.take_error();
  std::vector<std::uint8_t> chunk;
  try {
    chunk.resize(static_cast<std::size_t>(band_bytes));
  } catch (const std::bad_alloc&) {
    return core::error("Not enough memory to decode the image");
  }
  std::memcpy(chunk.data(), data, std::min<std::size_t>(size, layout.offset));

  for (std::uint32_t top = 0; top < height; top += band) {
    const std::uint32_t n = std::min(band, height - top);
    const std::uint64_t first_row = layout.bottom_up ? height - top - n : top;
    if (layout.header_size == 12) {
      chunk[20] = static_cast<std::uint8_t>(n);
      chunk[21] = static_cast<std::uint8_t>(n >> 8);
    } else {
      const std::uint32_t stored = layout.bottom_up ? n : 0u - n;
      for (int k = 0; k < 4; ++k) chunk[22 + k] = static_cast<std::uint8_t>(stored >> (8 * k));
    }
    const std::uint64_t from = layout.offset + first_row * layout.stride;
    const std::uint64_t want_bytes = layout.stride * n;
    const std::uint64_t have = from < size ? std::min<std::uint64_t>(size - from, want_bytes) : 0;
    std::uint8_t* dst = chunk.data() + layout.offset;
    if (have) std::memcpy(dst, data + from, static_cast<std::size_t>(have));
    std::memset(dst + have, 0, static_cast<std::size_t>(want_bytes - have));

    int bw = 0, bh = 0, bc = 0;
    stbi_uc* px = stbi_load_from_memory(chunk.data(), static_cast<int>(layout.offset + want_bytes), &bw, &bh, &bc, want);
    if (!px) return core::error(std::string("BMP: ") + stbi_failure_reason());
    const std::size_t row_bytes = std::size_t{width} * want;
    if (static_cast<std::uint32_t>(bw) != width || static_cast<std::uint32_t>(bh) != n) {
      stbi_image_free(px);
      return core::error("BMP: not a BMP file");
    }
    for (std::uint32_t r = 0; r < n; ++r) {
      std::memcpy(rows.row(), px + r * row_bytes, row_bytes);
      rows.commit();
    }
    stbi_image_free(px);
  }
  return rows.finish();
}

core::Result<Size> bmp_size(const std::uint8_t* d, std::size_t n) {
  int w = 0, h = 0, comp = 0;
  if (n > 0x7FFFFFFF || !stbi_info_from_memory(d, static_cast<int>(n), &w, &h, &comp)) return core::error("BMP: not a BMP file");
  if (w <= 0 || h <= 0) return core::error("BMP: the header gives no size");
  return Size{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
}

}  // namespace engine::image::codecs
