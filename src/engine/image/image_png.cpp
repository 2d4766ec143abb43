// PNG through libpng: any colour type and depth reduced to 8-bit grey, grey+alpha, RGB or RGBA,
// read row by row so a picture larger than the box is shrunk as it is read. A file is read as
// libpng asks for it, a buffer at a time.
#include <png.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>

#include "core/regular_file.h"
#include "engine/image/image_codecs.h"
#include "engine/image/image_rows.h"

namespace engine::image::codecs {
namespace {

// The encoded bytes: all in memory, or read from an open file through a small buffer, so a large
// file is never held whole.
struct Source {
  const std::uint8_t* data;  // the bytes at hand
  std::size_t size;          // how many
  std::size_t pos;           // the next one for libpng
  int fd;                    // where the rest comes from; -1 when `data` is all of it
  std::uint64_t file_size;   // as seen at open: never read past
  std::uint64_t file_pos;    // where the next refill starts
  std::uint8_t* buffer;
  std::size_t buffer_size;
  char message[256];
  bool whole_message;  // message is a full error text, not libpng's
};

void on_error(png_structp png, png_const_charp msg) {
  auto* src = static_cast<Source*>(png_get_error_ptr(png));
  std::snprintf(src->message, sizeof src->message, "%s", msg ? msg : "unknown error");
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

// False when the file has no more bytes (or cannot be read).
bool refill(Source& src) {
  if (src.fd < 0 || src.file_pos >= src.file_size) return false;
  const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(src.buffer_size, src.file_size - src.file_pos));
  auto got = core::read_at(src.fd, src.file_pos, src.buffer, want);
  if (!got || *got == 0) return false;
  src.data = src.buffer;
  src.size = *got;
  src.pos = 0;
  src.file_pos += *got;
  return true;
}

void on_read(png_structp png, png_bytep out, png_size_t n) {
  auto* src = static_cast<Source*>(png_get_io_ptr(png));
  while (n > 0) {
    if (src->pos == src->size && !refill(*src)) png_error(png, "unexpected end of data");
    const std::size_t take = std::min(n, src->size - src->pos);
    std::memcpy(out, src->data + src->pos, take);
    src->pos += take;
    out += take;
    n -= take;
  }
}

struct ReadStruct {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~ReadStruct() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

// Keeps a failure text of our own in `src`, which outlives a jump back to the setjmp point; no
// object with a destructor may be alive when decode_png jumps.
bool keep_failure(Source& src, const core::Status& st) {
  if (st) return true;
  std::snprintf(src.message, sizeof src.message, "%s", st.error().c_str());
  src.whole_message = true;
  return false;
}

core::Result<Image> decode(Source& src, std::uint64_t size, const Box& box) {
  // Everything with a destructor lives from before the jump target on (see keep_failure).
  std::optional<PictureRows> rows;
  core::UninitVector<std::uint8_t> whole;
  std::vector<png_bytep> pointers;
  DecodeBudget::Share share;
  ReadStruct rs;
  rs.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &src, on_error, on_warning);
  if (!rs.png) return core::error("PNG: the decoder could not be created");
  rs.info = png_create_info_struct(rs.png);
  if (!rs.info) return core::error("PNG: the decoder could not be created");
  if (setjmp(png_jmpbuf(rs.png))) {
    return core::error(src.whole_message ? std::string(src.message) : std::string("PNG: ") + src.message);
  }
  // Text and profile chunks are bounded too, not only the pixels.
  png_set_chunk_malloc_max(rs.png, 64u << 20);
  png_set_read_fn(rs.png, &src, on_read);
  png_read_info(rs.png, rs.info);
  png_uint_32 w = 0, h = 0;
  int depth = 0, colour = 0, interlace = 0;
  png_get_IHDR(rs.png, rs.info, &w, &h, &depth, &colour, &interlace, nullptr, nullptr);
  if (!keep_failure(src, check_picture_size(w, h, size, "PNG"))) png_longjmp(rs.png, 1);

  if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(rs.png);
  if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(rs.png);
  if (png_get_valid(rs.png, rs.info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(rs.png);
  if (depth == 16) png_set_scale_16(rs.png);
  png_set_interlace_handling(rs.png);
  png_read_update_info(rs.png, rs.info);

  const auto channels = static_cast<std::uint8_t>(png_get_channels(rs.png, rs.info));
  const std::size_t stride = static_cast<std::size_t>(w) * channels;
  rows.emplace(w, h, channels, box);
  // Interlaced rows arrive in passes over the whole picture, so shrinking one needs it whole first.
  const bool whole_first = interlace != PNG_INTERLACE_NONE && box.shrinks(w, h);
  const std::uint64_t need = rows->bytes() + (whole_first ? std::uint64_t{stride} * h : 0) + std::uint64_t{w} * 16 + (1u << 20);
  bool ready = false;
  {
    auto held = reserve_memory(need, "PNG", w, h);
    core::Status st = held ? rows->allocate() : core::Status(held.take_error());
    if (st && whole_first) {
      try {
        whole.resize(stride * h);
      } catch (const std::bad_alloc&) {
        st = core::error("Not enough memory to decode the image");
      }
    }
    if (held) share = std::move(*held);
    ready = keep_failure(src, st);
  }
  if (!ready) png_longjmp(rs.png, 1);

  if (interlace == PNG_INTERLACE_NONE) {
    for (png_uint_32 y = 0; y < h; ++y) {
      png_read_row(rs.png, rows->row(), nullptr);
      rows->commit();
    }
    return rows->finish();
  }
  pointers.resize(h);
  for (png_uint_32 y = 0; y < h; ++y) {
    if (whole_first) {
      pointers[y] = whole.data() + y * stride;
    } else {
      pointers[y] = rows->row();
      rows->commit();
    }
  }
  png_read_image(rs.png, pointers.data());
  if (whole_first) {
    for (png_uint_32 y = 0; y < h; ++y) {
      std::memcpy(rows->row(), pointers[y], stride);
      rows->commit();
    }
  }
  return rows->finish();
}

}  // namespace

core::Result<Image> decode_png(const std::uint8_t* data, std::size_t size, const Box& box) {
  Source src{data, size, 0, -1, 0, 0, nullptr, 0, {}, false};
  return decode(src, size, box);
}

core::Result<Image> decode_png_file(int fd, std::uint64_t size, const Box& box) {
  core::UninitVector<std::uint8_t> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(size, 256u << 10)));
  Source src{nullptr, 0, 0, fd, size, 0, buffer.data(), buffer.size(), {}, false};
  return decode(src, size, box);
}

core::Result<Size> png_size(const std::uint8_t* d, std::size_t n) {
  if (n < 24 || std::memcmp(d, "\x89PNG\r\n\x1A\n", 8) != 0 || std::memcmp(d + 12, "IHDR", 4) != 0)
    return core::error("PNG: not a PNG file");
  auto be32 = [&](std::size_t at) {
    return (std::uint32_t{d[at]} << 24) | (std::uint32_t{d[at + 1]} << 16) | (std::uint32_t{d[at + 2]} << 8) | d[at + 3];
  };
  Size s{be32(16), be32(20)};
  if (s.width == 0 || s.height == 0) return core::error("PNG: the header gives no size");
  return s;
}

}  // namespace engine::image::codecs
